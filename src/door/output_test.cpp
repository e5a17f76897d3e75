// SPDX-License-Identifier: MIT
#include "door/output.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "link/caller_link.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"

namespace {

// A caller on line 1: the port is open and every byte reaches fake.line.sent.
class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    doorSession.line.localMode = false;
    ASSERT_TRUE(linkOpen(1));
    // Opening the port may already leave bytes in the record, so it is emptied last and each test
    // compares only what its own calls sent.
    fake.line.sent.clear();
  }
};

// Both ends are inclusive and count from 1, and trailing blanks are kept: rowText(1, 1, 5) returns
// exactly five characters.
std::string rowText(int row, int from = 1, int to = screenColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(cellCharacter(column, row));
  }
  return text;
}

// Turns ESC, CR and LF into visible text so a failed comparison can be read; other bytes pass
// unchanged.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == 27) {
      text += "\\e";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

// Both sides go through escaped(). A literal passed as |expected| ends at its first NUL, so tests
// with embedded NULs compare fake.line.sent directly.
#define EXPECT_SENT(expected) \
  EXPECT_EQ(escaped(fake.line.sent), escaped(expected))

// One row for either colour setter. Attributes hold the foreground in the low four bits and the
// background, with blink on top, in the high four; an empty |sent| means the call must stay
// silent.
struct ColorCase {
  uint8_t attribute;  // textAttr before
  uint8_t color;
  const char* sent;
  uint8_t attributeAfter;
};

// "1;" appears only when going from 0-7 to 8-15, and "0;" only the other way. From 0x1E to 6,
// bright 14 must lose its bold, so "0;33" goes out; that also wipes blue, hence the extra "44",
// and the attribute ends as 0x16.
TEST_F(OutputTest, SetForegroundSendsTheShortestSequenceAndKeepsBackground) {
  const ColorCase cases[] = {
      {0x07, 15, "\x1b[1;37m", 0x0F},
      {0x0F, 3, "\x1b[0;36m\x1b[40m", 0x03},
      {0x09, 12, "\x1b[31m", 0x0C},
      {0x1E, 6, "\x1b[0;33m\x1b[44m", 0x16},  // 14 to 6 on blue
      {0x06, 14, "\x1b[1;33m", 0x0E},
      {0x02, 4, "\x1b[31m", 0x04},
      {0x78, 0, "\x1b[0;30m\x1b[47m", 0x70},  // dark grey to black on grey
      {0x07, 7, "", 0x07},
      {0x87, 7, "", 0x87},                    // no change keeps blink too
      {0x97, 15, "\x1b[1;37m", 0x1F},         // a change clears blink locally
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "attr " << int(c.attribute) << " to "
                                    << int(c.color));
    fake.line.sent.clear();
    // Assigned directly, so the starting colour itself sends nothing.
    textAttr = c.attribute;
    setForeground(c.color);
    EXPECT_SENT(c.sent);
    EXPECT_EQ(textAttr, c.attributeAfter);
  }
}

// The comparison uses all four high bits. With 0x87 the current background reads as 8, so asking
// for 0 still sends "40", while the stored attribute keeps its blink bit and stays 0x87.
TEST_F(OutputTest, SetBackgroundComparesWithBlinkIncluded) {
  const ColorCase cases[] = {
      {0x07, 7, "\x1b[47m", 0x77},
      {0x17, 1, "", 0x17},
      {0x1E, 4, "\x1b[41m", 0x4E},
      {0x87, 0, "\x1b[40m", 0x87},  // blink on: background reads as 8
      {0xF7, 7, "\x1b[47m", 0xF7},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "attr " << int(c.attribute) << " to "
                                    << int(c.color));
    fake.line.sent.clear();
    textAttr = c.attribute;
    setBackground(c.color);
    EXPECT_SENT(c.sent);
    EXPECT_EQ(textAttr, c.attributeAfter);
  }
}

TEST_F(OutputTest, SameBackgroundTwiceSendsOnce) {
  setBackground(7);
  setBackground(7);
  EXPECT_SENT("\x1b[47m");
  EXPECT_EQ(currentBackground(), 7);
}

struct PipedCase {
  const char* text;
  uint8_t attribute;  // textAttr before
  const char* sent;
  uint8_t attributeAfter;
};

// Text that is no code must come out unchanged, bar included. In "||15" the first three characters
// "||1" fail on the selector, so the first bar is plain text and the scan finds "|15" one position
// later.
TEST_F(OutputTest, PrintPipedTurnsOnlyRealCodesIntoColours) {
  const PipedCase cases[] = {
      {"|07", 0x07, "", 0x07},
      {"|15Hi", 0x07, "\x1b[1;37mHi", 0x0F},
      {"|b1x", 0x07, "\x1b[44mx", 0x17},
      {"|B1x", 0x07, "\x1b[44mx", 0x17},
      {"|1Ax", 0x07, "|1Ax", 0x07},
      {"|16a", 0x17, "\x1b[40ma", 0x07},
      {"|23a", 0x07, "\x1b[47ma", 0x77},
      {"|24", 0x07, "|24", 0x07},
      {"|B8", 0x07, "|B8", 0x07},
      {"||15", 0x07, "|\x1b[1;37m", 0x0F},
      {"| x", 0x07, "| x", 0x07},
      {"ab|", 0x07, "ab|", 0x07},
      {"ab|1", 0x07, "ab|1", 0x07},
      {"", 0x07, "", 0x07},
      {"a|12b|04c", 0x07, "a\x1b[1;31mb\x1b[0;31m\x1b[40mc", 0x04},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.text);
    resetLocalScreen();
    fake.line.sent.clear();
    // Set after the screen reset, so the row's starting attribute is the one in force when
    // printPiped runs.
    textAttr = c.attribute;
    printPiped(c.text);
    EXPECT_SENT(c.sent);
    EXPECT_EQ(textAttr, c.attributeAfter);
  }
}

// A code replaces only its own half of the attribute: 0x07 becomes 0x0C with "|12", 0x4C with
// "|B4" and 0x48 with "|08".
TEST_F(OutputTest, PrintPipedShowsTheTextInItsColoursLocally) {
  printPiped("a|12b|B4c|08d");
  EXPECT_EQ(rowText(1, 1, 5), "abcd ");
  EXPECT_EQ(cellAttribute(1, 1), 0x07);
  EXPECT_EQ(cellAttribute(2, 1), 0x0C);
  EXPECT_EQ(cellAttribute(3, 1), 0x4C);
  EXPECT_EQ(cellAttribute(4, 1), 0x48);
}

TEST_F(OutputTest, ParsePipeCodeNeedsExactlyThreeCharacters) {
  EXPECT_TRUE(parsePipeCode("|14"));
  EXPECT_EQ(currentForeground(), 14);
  EXPECT_TRUE(parsePipeCode("|b3"));
  EXPECT_EQ(currentBackground(), 3);
  EXPECT_FALSE(parsePipeCode("|1"));
  // Refused for its length, although its first three characters alone would be a code.
  EXPECT_FALSE(parsePipeCode("|140"));
  EXPECT_FALSE(parsePipeCode("x14"));
  // The refused calls changed nothing: background 3 and foreground 14 from the two accepted codes
  // give 0x3E.
  EXPECT_EQ(textAttr, 0x3E);
}

TEST_F(OutputTest, PrintPipedLineCutsTheLineEndAt255) {
  printPipedLine("ab");
  EXPECT_SENT("ab\r\n");

  fake.line.sent.clear();
  // 254 characters and the CR fill all 255 places, so the LF is dropped; one more character pushes
  // out the CR as well.
  printPipedLine(std::string(254, 'x'));
  EXPECT_EQ(fake.line.sent, std::string(254, 'x') + "\r");

  fake.line.sent.clear();
  printPipedLine(std::string(255, 'y'));
  EXPECT_EQ(fake.line.sent, std::string(255, 'y'));

  fake.line.sent.clear();
  printPipedLine(std::string(300, 'z'));
  EXPECT_EQ(fake.line.sent, std::string(255, 'z'));
}

// The grey background is sent first, then the change from 8 to 0 needs "0;", which wipes it, so
// "47" goes out a second time before " No ".
TEST_F(OutputTest, NoSelectedBarShowsNoBlackOnGreyOnBothSides) {
  setDoorDefaults();
  printPiped(doorSession.prompts.noSelectedBar);
  EXPECT_SENT(
      "\x1b[1;30m Yes \x1b[47m\x1b[0;30m\x1b[47m No \x1b[40m\x1b[37m");
  EXPECT_EQ(rowText(1, 1, 9), " Yes  No ");
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(cellAttribute(column, 1), 0x08) << column;
  }
  for (int column = 6; column <= 9; ++column) {
    EXPECT_EQ(cellAttribute(column, 1), 0x70) << column;
  }
  EXPECT_EQ(textAttr, 0x07);
}

TEST_F(OutputTest, SendTextPassesNulToTheCallerButSendToCallerDropsIt) {
  // The explicit length is needed: built from the bare literal, the view would end at the NUL.
  sendText(std::string_view("a\0b", 3));
  EXPECT_EQ(fake.line.sent, std::string("a\0b", 3));

  fake.line.sent.clear();
  resetLocalScreen();
  sendToCaller(std::string_view("\0x\0\0y\0", 6));
  EXPECT_EQ(fake.line.sent, "xy");
  EXPECT_EQ(rowText(1, 1, 3), "   ");
  EXPECT_EQ(localScreen.cursorX, 1);
}

// SGR 1 and 31 combine into bright red, 0x0C, and the CR LF starts the second word at column 1 of
// row 2.
TEST_F(OutputTest, SendTextRendersLocallyThroughTheInterpreter) {
  sendText("\x1b[1;31mred\r\nnext");
  EXPECT_EQ(rowText(1, 1, 4), "red ");
  EXPECT_EQ(cellAttribute(1, 1), 0x0C);
  EXPECT_EQ(rowText(2, 1, 4), "next");
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 2);
}

// The arguments are column then row, but the escape sequence carries row then column.
TEST_F(OutputTest, GotoXYSendsRowFirstAndMovesTheLocalCursor) {
  gotoXY(16, 2);
  EXPECT_SENT("\x1b[2;16H");
  EXPECT_EQ(cursorColumn(), 16);
  EXPECT_EQ(cursorRow(), 2);

  // Outside the rows 1-24 window the local cursor stays; the caller's moves.
  setWindow(1, 1, 80, 24);
  // Puts the local cursor at a known place inside the window, so the refused move below can be
  // told from one that happened.
  gotoXY(5, 3);
  fake.line.sent.clear();
  gotoXY(1, 25);
  EXPECT_SENT("\x1b[25;1H");
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 3);
}

// The distance is taken from the local cursor: from 31 to 1 is 30 columns left. The same sequence
// then moves the local cursor through the interpreter, and an equal column sends nothing.
TEST_F(OutputTest, MoveToColumnMovesByTheDifference) {
  struct {
    int from, to;
    const char* sent;
  } const cases[] = {
      {31, 1, "\x1b[30D"},
      {1, 1, ""},
      {1, 31, "\x1b[30C"},
      {80, 79, "\x1b[1D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    // Moves only the local cursor, so the starting position puts no bytes on the line.
    moveCursor(c.from, 4);
    fake.line.sent.clear();
    moveToColumn(c.to);
    EXPECT_SENT(c.sent);
    EXPECT_EQ(cursorColumn(), c.to);
    EXPECT_EQ(cursorRow(), 4);
  }
}

TEST_F(OutputTest, SavedCursorComesBackOnBothSides) {
  gotoXY(10, 5);
  saveCursor();
  sendText("abc\r\n");
  restoreCursor();
  EXPECT_SENT("\x1b[5;10H\x1b[sabc\r\n\x1b[u");
  EXPECT_EQ(cursorColumn(), 10);
  EXPECT_EQ(cursorRow(), 5);
}

// Clearing starts at the cursor's own cell: with the cursor at column 3, column 2 keeps 0x07 and
// columns 3 to 80 take 0x17.
TEST_F(OutputTest, ClearsUseTheCurrentColours) {
  sendText("hello\r\nworld");
  setBackground(1);
  moveCursor(3, 2);
  fake.line.sent.clear();
  clearToEndOfLine();
  EXPECT_SENT("\x1b[K");
  EXPECT_EQ(rowText(2, 1, 5), "wo   ");
  EXPECT_EQ(cellAttribute(2, 2), 0x07);
  EXPECT_EQ(cellAttribute(3, 2), 0x17);
  EXPECT_EQ(cellAttribute(80, 2), 0x17);
  EXPECT_EQ(cursorColumn(), 3);

  fake.line.sent.clear();
  clearScreen();
  EXPECT_SENT("\x1b[2J\x1b[H");
  EXPECT_EQ(rowText(1), std::string(80, ' '));
  EXPECT_EQ(cellAttribute(1, 1), 0x17);
  EXPECT_EQ(cellAttribute(80, 25), 0x17);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
}

TEST_F(OutputTest, ClearScreenKeepsTheStatusRow) {
  setWindow(1, 1, 80, 24);
  // Written straight into screen memory, so the window that ends at row 24 does not stop it.
  writeVideoText(1, 25, "status");
  clearScreen();
  EXPECT_EQ(rowText(25, 1, 6), "status");
}

TEST_F(OutputTest, NewLineAndBell) {
  newLine();
  ringBell();
  EXPECT_SENT("\r\n\a");
  EXPECT_EQ(fake.bells, 1);
  EXPECT_EQ(cursorRow(), 2);
}

TEST_F(OutputTest, ErrorBeepPlaysFiveTonesAndSendsNothing) {
  errorBeep();
  const std::vector<std::pair<int, int>> tones = {
      {1100, 100}, {900, 100}, {800, 50}, {900, 100}, {1100, 100}};
  EXPECT_EQ(fake.tones, tones);
  // The fake clock advances by each tone's length: 100 + 100 + 50 + 100 + 100 = 450.
  EXPECT_EQ(fake.clock.nowMs, 450);
  EXPECT_SENT("");
}

TEST_F(OutputTest, PrintLocalPipedSetsTheLocalForegroundOnly) {
  // Opening the port has already used the link, so the count is compared with this value and not
  // with zero.
  int callsBefore = fake.line.calls;
  printLocalPiped("|03e|11rror initializing fossil driver!\r\n");
  EXPECT_EQ(rowText(1, 1, 34), "error initializing fossil driver! ");
  EXPECT_EQ(cellAttribute(1, 1), 0x03);
  for (int column = 2; column <= 33; ++column) {
    EXPECT_EQ(cellAttribute(column, 1), 0x0B) << column;
  }
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(fake.line.calls, callsBefore);
}

// Unlike printPiped, a bar here is never shown and hides what follows even when it is no valid
// code. In "a||05bc" the second bar is itself one of the hidden characters but still starts a code
// of its own.
TEST_F(OutputTest, PrintLocalPipedHidesTheTwoCharactersAfterEveryBar) {
  struct {
    const char* text;
    const char* shown;
    uint8_t attributeAfter;
  } const cases[] = {
      {"|xyabc", "abc", 0x00},      // not a number: colour 0
      {"ab|1", "ab", 0x01},         // one character after the bar
      {"a||05bc", "abc", 0x05},     // "|0" gives 0, then "05" gives 5
      {"|15x|", "x", 0x00},         // a bar at the end: no number, 0
      {"|12a\x1b[31mb", "a\x1b[31mb", 0x0C},  // no interpreter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    resetLocalScreen();
    textAttr = 0x17;
    printLocalPiped(c.text);
    std::string shown = c.shown;
    // Reads one column past the expected text, so an extra character would show up as a failure.
    EXPECT_EQ(rowText(1, 1, static_cast<int>(shown.size()) + 1), shown + " ");
    // The start value 0x17 has background 1, which must survive whatever foreground the text
    // selects.
    EXPECT_EQ(textAttr, static_cast<uint8_t>(0x10 | c.attributeAfter));
  }
}

TEST_F(OutputTest, WriteVideoTextFillsCellsAndLeavesTheCursor) {
  textAttr = 0x1F;
  moveCursor(7, 3);
  writeVideoText(60, 25, "abcd");
  EXPECT_EQ(rowText(25, 59, 64), " abcd ");
  EXPECT_EQ(cellAttribute(59, 25), 0x07);
  for (int column = 60; column <= 63; ++column) {
    EXPECT_EQ(cellAttribute(column, 25), 0x1F);
  }

  // Column 78 leaves 80 - 78 + 1 = 3 cells, so "uvw" is written and the rest is cut, not wrapped
  // onto row 25.
  writeVideoText(78, 24, "uvwxyz");
  EXPECT_EQ(rowText(24, 77, 80), " uvw");
  EXPECT_EQ(rowText(25, 1, 3), "   ");
  EXPECT_EQ(cursorColumn(), 7);
  EXPECT_EQ(cursorRow(), 3);
  EXPECT_SENT("");
}

// All of screen memory is compared because a bad position can land in another row: column 81 of
// row 1 would be the first cell of row 2, and column 0 of row 2 the last cell of row 1.
TEST_F(OutputTest, WriteVideoTextOutsideTheScreenWritesNothing) {
  uint8_t before[sizeof localScreen.memory];
  std::copy(std::begin(localScreen.memory), std::end(localScreen.memory),
            before);
  textAttr = 0x4F;
  writeVideoText(81, 1, "x");
  writeVideoText(1, 26, "x");
  writeVideoText(0, 2, "x");
  writeVideoText(1, 0, "x");
  writeVideoText(-5, 3, "x");
  writeVideoText(10, 10, "");
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before),
                         std::begin(localScreen.memory)));
}

// Does not use the fixture, which opens the port, so the link's call count can be required to be
// exactly zero.
TEST(OutputLocalMode, NoOperationTouchesTheLinkButTheScreenFollows) {
  resetProgramState();
  setDoorDefaults();
  doorSession.line.localMode = true;

  printPipedLine("|15white |B1on blue");
  setColors(14, 2);
  gotoXY(5, 10);
  moveToColumn(9);
  saveCursor();
  sendText("here");
  restoreCursor();
  sendToCaller("only for the caller");
  // Erases "here" from column 9 on, where restoreCursor put the cursor, so the bar is drawn on an
  // empty stretch: " Yes " in columns 9-13 and " No " in 14-17.
  clearToEndOfLine();
  printPiped(doorSession.prompts.yesSelectedBar);
  newLine();
  ringBell();
  errorBeep();

  EXPECT_EQ(fake.line.calls, 0);
  EXPECT_EQ(fake.line.sent, "");
  EXPECT_EQ(rowText(1, 1, 13), "white on blue");
  EXPECT_EQ(cellAttribute(1, 1), 0x0F);
  EXPECT_EQ(cellAttribute(7, 1), 0x1F);
  EXPECT_EQ(rowText(10, 9, 17), " Yes  No ");
  EXPECT_EQ(cellAttribute(9, 10), 0x70);
  EXPECT_EQ(cellAttribute(14, 10), 0x08);
  EXPECT_EQ(cursorRow(), 11);

  clearScreen();
  EXPECT_EQ(fake.line.calls, 0);
  EXPECT_EQ(rowText(10), std::string(80, ' '));
}

}  // namespace
