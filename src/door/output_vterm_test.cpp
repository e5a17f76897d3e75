// SPDX-License-Identifier: MIT
// What the caller's terminal shows against what the local screen shows: the
// bytes the output operations send to the caller go into libvterm, an
// independent terminal, and the two screens are compared cell for cell.

#include <gtest/gtest.h>

#include <string>

#include "door/output.h"
#include "door/session.h"
#include "link/caller_link.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

class OutputVtermTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    setDoorDefaults();
    doorSession.line.localMode = false;
    ASSERT_TRUE(linkOpen(1));
    fake.line.sent.clear();
  }

  // Everything sent since the last call goes to the terminal.
  void feedTerminal() {
    terminal.feed(fake.line.sent);
    fake.line.sent.clear();
  }

  TestTerminal terminal;
};

std::string describe(uint8_t character, uint8_t attribute) {
  return testing::PrintToString(static_cast<int>(character)) + "/" +
         testing::PrintToString(static_cast<int>(attribute));
}

// Same glyph in every cell, same background, and the same foreground and
// blink wherever a glyph shows (a blank's foreground cannot be seen).
void expectSameScreens(const TestTerminal& terminal) {
  for (int row = 1; row <= screenRows; ++row) {
    EXPECT_EQ(terminal.rowText(row), localRowText(row)) << "row " << row;
    for (int column = 1; column <= screenColumns; ++column) {
      uint8_t local = cellAttribute(column, row);
      uint8_t remote = terminal.attribute(column, row);
      uint8_t character = cellCharacter(column, row);
      uint8_t mask = character == ' ' ? 0x70 : 0xFF;
      EXPECT_EQ(remote & mask, local & mask)
          << "column " << column << ", row " << row << ": local "
          << describe(character, local) << ", terminal "
          << describe(terminal.character(column, row), remote);
    }
  }
}

void expectSameCursor(const TestTerminal& terminal) {
  EXPECT_EQ(terminal.cursorColumn(), cursorColumn());
  EXPECT_EQ(terminal.cursorRow(), cursorRow());
}

TEST_F(OutputVtermTest, PipeCodedTextsShowTheSameColours) {
  printPipedLine("|07plain |15bright |03dark after bright |11bright again");
  printPipedLine("|B1|14yellow on blue |06brown on blue |B0|08grey |00black");
  printPipedLine("|17|12red on green |04dark red on green |23|09on grey");
  printPipedLine("|16|b4|13magenta on red |05|B6dark on brown |16|07done");
  printPiped("|10no line end |24 |B8 || |1");
  feedTerminal();
  expectSameScreens(terminal);
  expectSameCursor(terminal);
}

TEST_F(OutputVtermTest, EveryForegroundFromEveryForeground) {
  // Each change from one colour to another on a non-black background, so
  // every "0;" and "1;" path and the background re-send show.
  setBackground(5);
  for (int from = 0; from < 16; ++from) {
    for (int to = 0; to < 16; ++to) {
      setForeground(static_cast<uint8_t>(from));
      sendText("a");
      setForeground(static_cast<uint8_t>(to));
      sendText("b");
    }
  }
  feedTerminal();
  expectSameScreens(terminal);
}

TEST_F(OutputVtermTest, CursorAddressingClearsAndSavedPositions) {
  setColors(14, 1);
  printPipedLine("first line in yellow on blue");
  printPipedLine("second line");
  gotoXY(16, 2);
  printPiped("|12X");
  gotoXY(40, 10);
  saveCursor();
  printPiped("|B2saved here");
  gotoXY(1, 20);
  sendText("row twenty");
  restoreCursor();
  printPiped("|B3|15!");
  moveToColumn(70);
  sendText("seventy");
  moveToColumn(5);
  sendText("five");
  gotoXY(10, 1);
  setBackground(4);
  clearToEndOfLine();
  feedTerminal();
  expectSameScreens(terminal);
  expectSameCursor(terminal);

  setColors(7, 6);
  clearScreen();
  printPiped("|15top");
  feedTerminal();
  expectSameScreens(terminal);
  expectSameCursor(terminal);
  gotoXY(3, 3);
  printPiped("|15after the clear");
  feedTerminal();
  expectSameScreens(terminal);
  expectSameCursor(terminal);
}

TEST_F(OutputVtermTest, YesNoBarDrawnAndRedrawnInPlace) {
  printPiped("|11Is |15555-123-4567 |11your number? ");
  // The bar's frame, as the prompt draws it: blanks, a black block, back.
  saveCursor();
  sendText(std::string(9, ' '));
  setForeground(0);
  setBackground(0);
  sendText("\xDB");
  restoreCursor();
  printPiped(doorSession.prompts.yesSelectedBar);
  setForeground(0);
  feedTerminal();
  expectSameScreens(terminal);

  for (const auto& bar : {doorSession.prompts.noSelectedBar,
                          doorSession.prompts.yesSelectedBar,
                          doorSession.prompts.noSelectedBar}) {
    restoreCursor();
    printPiped(bar);
    setForeground(0);
    feedTerminal();
    expectSameScreens(terminal);
    expectSameCursor(terminal);
  }
  newLine();
  feedTerminal();
  expectSameScreens(terminal);
}

TEST_F(OutputVtermTest, ScreenFileSequencesAndScrolling) {
  sendText("\x1b[2J\x1b[1;33;44m\xC9\xCD\xCD\xBB\x1b[0m plain\r\n");
  sendText("\x1b[5;31mblinking red\x1b[0m\r\n");
  sendText("\x1b[3;10H\x1b[36mcyan\x1b[2Aup\x1b[3Bdown\x1b[4Dleft\x1b[20Cright");
  for (int line = 0; line < 30; ++line) {
    printPipedLine("|0" + std::to_string(line % 10) + "|B" +
                   std::to_string(line % 8) + "scrolled line " +
                   std::to_string(line));
  }
  feedTerminal();
  expectSameScreens(terminal);
  expectSameCursor(terminal);
}

// Where the two screens part by design.

TEST_F(OutputVtermTest, ConsoleWrapsAtColumn80AtOnceTheTerminalDefers) {
  sendText(std::string(80, 'w'));
  feedTerminal();
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(terminal.cursorRow(), 1);
  EXPECT_EQ(terminal.cursorColumn(), 80);

  // A line end right after a full line: the console has already moved on,
  // so it leaves an empty row the terminal does not.
  sendText("\r\nnext");
  feedTerminal();
  EXPECT_EQ(localRowText(3), "next");
  EXPECT_EQ(terminal.rowText(2), "next");

  // A glyph after a full line lands on the next row on both.
  resetLocalScreen();
  TestTerminal fresh;
  sendText(std::string(80, 'w') + "x");
  fresh.feed(fake.line.sent);
  fake.line.sent.clear();
  expectSameScreens(fresh);
  expectSameCursor(fresh);
}

TEST_F(OutputVtermTest, FormFeedClearsTheConsoleButIsALineFeedToTheTerminal) {
  sendText("before\x0C" "after");
  feedTerminal();
  EXPECT_EQ(localRowText(1), "after");
  EXPECT_EQ(localRowText(2), "");
  EXPECT_EQ(terminal.rowText(1), "before");
  EXPECT_EQ(terminal.rowText(2), "      after");
}

TEST_F(OutputVtermTest, Sgr7SwapsTheConsolesColoursButIsAModeToTheTerminal) {
  // Alone on grey on black both show black on grey.
  sendText("\x1b[7ma");
  feedTerminal();
  EXPECT_EQ(cellAttribute(1, 1), 0x70);
  EXPECT_EQ(terminal.attribute(1, 1), 0x70);

  // A colour after it: the console set its swapped foreground, the terminal
  // keeps reversing, so the colour turns into the background.
  sendText("\x1b[31mb");
  feedTerminal();
  EXPECT_EQ(cellAttribute(2, 1), 0x74);
  EXPECT_EQ(terminal.attribute(2, 1), 0x40);

  // A second 7 swaps the console back; the terminal stays reversed.
  sendText("\x1b[7mc");
  feedTerminal();
  EXPECT_EQ(cellAttribute(3, 1), 0x47);
  EXPECT_EQ(terminal.attribute(3, 1), 0x40);

}

TEST_F(OutputVtermTest, TabStopsSitOneColumnApart) {
  // The console's stops are columns 8, 16, ...; the terminal's 9, 17, ...
  sendText("a\tb\tc");
  feedTerminal();
  EXPECT_EQ(localRowText(1), "a      b       c");
  EXPECT_EQ(terminal.rowText(1), "a       b       c");
}

TEST_F(OutputVtermTest, ControlCharactersAreGlyphsOnTheConsoleOnly) {
  // NUL and the other controls without a meaning take a cell on the PC
  // console; a terminal ignores them.
  sendText(std::string("a\0b\x01" "c", 5));
  feedTerminal();
  EXPECT_EQ(cellCharacter(2, 1), 0);
  EXPECT_EQ(cellCharacter(4, 1), 1);
  EXPECT_EQ(cellCharacter(5, 1), 'c');
  EXPECT_EQ(terminal.rowText(1), "abc");
}

TEST_F(OutputVtermTest, ForegroundChangeEndsBlinkOnTheConsoleOnly) {
  // A colour change clears the console's blink bit; only a change that
  // carries "0;" ends the caller's blink too.
  sendText("\x1b[5ma");
  setForeground(15);  // ESC "[1;37m"
  sendText("b");
  setForeground(3);  // ESC "[0;36m" ESC "[40m"
  sendText("c");
  feedTerminal();
  EXPECT_TRUE(terminal.cell(1, 1).blink);
  EXPECT_EQ(cellAttribute(1, 1), 0x87);
  EXPECT_TRUE(terminal.cell(2, 1).blink);
  EXPECT_EQ(cellAttribute(2, 1), 0x0F);
  EXPECT_FALSE(terminal.cell(3, 1).blink);
  EXPECT_EQ(cellAttribute(3, 1), 0x03);
}

}  // namespace
