// SPDX-License-Identifier: MIT
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "platform/program.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

// Checks the local console by writing to it and then looking at the cells, attributes and cursor
// it leaves behind. The screen, textAttr and the fake devices are globals, so the fixture resets
// them before each test, and the tests that loop over independent cases reset them again for each
// case. Some tests fill rows directly in memory to see what a scroll or clear moves and what it
// spares. The last ones replace device callbacks to observe what is drawn and when keys are read.
class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProgramState(); }
};

// Stores only the character bytes, past the console's own writers, so the attributes, the cursor
// and the window stay as they were. Attribute checks after it therefore still find the 7 from the
// reset in untouched cells.
void putRow(int row, char fill) {
  for (int column = 1; column <= screenColumns; column++) {
    localScreen.memory[((row - 1) * screenColumns + column - 1) * 2] = static_cast<uint8_t>(fill);
  }
}

// The row texts are expected without their trailing blanks; column and row give the cursor after
// the write, relative to the window.
struct WriteCase {
  const char* name;
  std::string bytes;
  std::string row1;
  std::string row2;
  int column;
  int row;
};

TEST_F(TextScreenTest, WriteHandlesControlCharactersAsAPcConsole) {
  // In the line feed case "ab" leaves the cursor in column 3, the line feed keeps it there, and
  // "cd" fills columns 3 and 4 of row 2, ending at column 5. The last case passes its length
  // because its final byte is a zero, which a plain literal would drop.
  const WriteCase cases[] = {
      {"plain", "Hello", "Hello", "", 6, 1},
      {"backspace erases nothing", "AB\b", "AB", "", 2, 1},
      {"backspace then overwrite", "AB\bC", "AC", "", 3, 1},
      {"backspace stops at left edge", "\b\bX", "X", "", 2, 1},
      {"carriage return", "abc\rX", "Xbc", "", 2, 1},
      {"line feed keeps the column", "ab\ncd", "ab", "  cd", 5, 2},
      {"bell shows nothing", "a\ab", "ab", "", 3, 1},
      {"other controls are glyphs", std::string("\x01\t\f\x1b\0", 5),
       std::string("\x01\t\f\x1b\0", 5), "", 6, 1},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetProgramState();
    consoleWriteText(c.bytes);
    EXPECT_EQ(localRowText(1), c.row1);
    EXPECT_EQ(localRowText(2), c.row2);
    EXPECT_EQ(cursorColumn(), c.column);
    EXPECT_EQ(cursorRow(), c.row);
  }
}

TEST_F(TextScreenTest, BellRingsTheConsoleBell) {
  consoleWriteText("\a\a");
  EXPECT_EQ(fake.bells, 2);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(TextScreenTest, GlyphsTakeTheCurrentAttribute) {
  textAttr = 0x1E;
  consoleWrite('A');
  textAttr = 0x8C;
  consoleWrite('B');
  EXPECT_EQ(cellAttribute(1, 1), 0x1E);
  EXPECT_EQ(cellAttribute(2, 1), 0x8C);
  // A cell that was not written keeps the attribute of the reset, whatever textAttr is now.
  EXPECT_EQ(cellAttribute(3, 1), 7);
}

TEST_F(TextScreenTest, WritingTheLastColumnWrapsAtOnce) {
  consoleWriteText(std::string(80, 'a'));
  // The cursor is checked before another character is written: a console that delays its wrap
  // would also put the 'b' in row 2, so the later row texts alone would not tell the two apart.
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 2);
  consoleWrite('b');
  EXPECT_EQ(localRowText(1), std::string(80, 'a'));
  EXPECT_EQ(localRowText(2), "b");
}

TEST_F(TextScreenTest, LineFeedOnTheBottomRowScrollsWithNewRowInTextAttr) {
  // Rows 1 to 25 hold 'A' to 'Y', so after one scroll row 1 shows 'B' and row 24 shows 'Y'.
  for (int row = 1; row <= 25; row++) putRow(row, static_cast<char>('A' + row - 1));
  moveCursor(5, 25);
  textAttr = 0x1F;
  consoleWrite('\n');
  EXPECT_EQ(localRowText(1), std::string(80, 'B'));
  EXPECT_EQ(localRowText(24), std::string(80, 'Y'));
  EXPECT_EQ(localRowText(25), "");
  EXPECT_EQ(cellAttribute(1, 25), 0x1F);
  EXPECT_EQ(cellAttribute(80, 25), 0x1F);
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 25);
}

TEST_F(TextScreenTest, ConsoleWriteInTheBottomRightCellScrolls) {
  // The console itself wraps there; only the ANSI interpreter keeps the
  // screen still.
  putRow(1, 'T');
  moveCursor(80, 25);
  consoleWrite('Z');
  EXPECT_EQ(localRowText(1), "");
  // The 'Z' was stored in row 25 and then moved up with its row by the scroll that the wrap
  // caused.
  EXPECT_EQ(cellCharacter(80, 24), 'Z');
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 25);
}

TEST_F(TextScreenTest, ScrollingAWindowOfRows1To24KeepsRow25) {
  putRow(25, 'S');
  putRow(1, '1');
  putRow(24, 'L');
  setWindow(1, 1, 80, 24);
  moveCursor(1, 24);
  consoleWriteText(std::string(80, 'x'));  // wraps off the window's bottom
  EXPECT_EQ(localRowText(1), "");
  // Row 22 is blank because it took over the empty row 23, which shows that the window scrolled
  // exactly once; a second scroll would have put the x's here.
  EXPECT_EQ(localRowText(22), "");
  EXPECT_EQ(localRowText(23), std::string(80, 'x'));
  EXPECT_EQ(localRowText(24), "");
  EXPECT_EQ(localRowText(25), std::string(80, 'S'));
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(TextScreenTest, MoveCursorIgnoresTargetsOutsideTheWindow) {
  setWindow(1, 1, 80, 24);
  moveCursor(10, 5);
  // The first target is on the screen but below the 24-row window, so it is the window that limits
  // the cursor, not the screen.
  const int outside[][2] = {{1, 25}, {81, 1}, {0, 5}, {5, 0}, {-1, -1}};
  for (const auto& target : outside) {
    moveCursor(target[0], target[1]);
    EXPECT_EQ(cursorColumn(), 10);
    EXPECT_EQ(cursorRow(), 5);
  }
  // The far corner itself still counts as inside.
  moveCursor(80, 24);
  EXPECT_EQ(cursorColumn(), 80);
  EXPECT_EQ(cursorRow(), 24);
}

TEST_F(TextScreenTest, CursorIsRelativeToTheWindow) {
  setWindow(11, 3, 70, 20);
  EXPECT_EQ(localScreen.cursorX, 11);
  EXPECT_EQ(localScreen.cursorY, 3);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
  // Column 2, row 2 of a window that starts at (11, 3) is the absolute cell (12, 4), which is how
  // cellCharacter addresses it.
  moveCursor(2, 2);
  consoleWrite('Q');
  EXPECT_EQ(cellCharacter(12, 4), 'Q');
  consoleWriteText("\r\b");
  EXPECT_EQ(localScreen.cursorX, 11);
  // The window is 60 columns wide, so column 61 would be absolute 71, one past its edge at 70.
  moveCursor(61, 1);  // beyond the window's right edge
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(TextScreenTest, SetWindowIgnoresBoundsOutsideTheScreen) {
  setWindow(1, 1, 80, 24);
  moveCursor(5, 5);
  // Each entry breaks one rule: left below 1, right above 80, bottom above 25, left past right,
  // top past bottom.
  const int bad[][4] = {{0, 1, 80, 24}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 5, 80, 4}};
  for (const auto& w : bad) setWindow(w[0], w[1], w[2], w[3]);
  EXPECT_EQ(localScreen.windowBottom, 24);
  EXPECT_EQ(localScreen.windowRight, 80);
  // An accepted window would have moved the cursor to its top left. This is what exposes the entry
  // with left 0, whose right and bottom equal the present ones.
  EXPECT_EQ(cursorColumn(), 5);
}

TEST_F(TextScreenTest, ClearWindowFillsOnlyTheWindowInTextAttr) {
  putRow(25, 'S');
  putRow(3, 'x');
  setWindow(1, 1, 80, 24);
  moveCursor(9, 9);
  textAttr = 0x4F;
  clearWindow();
  EXPECT_EQ(localRowText(3), "");
  EXPECT_EQ(cellAttribute(1, 1), 0x4F);
  EXPECT_EQ(cellAttribute(80, 24), 0x4F);
  EXPECT_EQ(localRowText(25), std::string(80, 'S'));
  EXPECT_EQ(cellAttribute(1, 25), 7);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
}

TEST_F(TextScreenTest, ClearToEndOfLineKeepsTheCursor) {
  putRow(2, 'x');
  moveCursor(78, 2);
  textAttr = 0x20;
  consoleClearToEndOfLine();
  // The cursor's own cell is cleared too: columns 78 to 80 go blank and 77 keeps its 'x'.
  EXPECT_EQ(localRowText(2), std::string(77, 'x'));
  EXPECT_EQ(cellAttribute(77, 2), 7);
  EXPECT_EQ(cellAttribute(78, 2), 0x20);
  EXPECT_EQ(cellAttribute(80, 2), 0x20);
  EXPECT_EQ(cellAttribute(1, 3), 7);
  EXPECT_EQ(cursorColumn(), 78);
}

TEST_F(TextScreenTest, GlyphRunsMatchOneWritePerByte) {
  // The fixed seed gives the same runs each time, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    const bool statusWindow = round % 2 == 1;
    std::string run;
    const int length = static_cast<int>(random() % 500);
    for (int i = 0; i < length; i++) {
      uint8_t ch;
      // BEL, BS, LF and CR are drawn again, because consoleWrite acts on them while
      // consoleWriteGlyphs would store them as glyphs.
      do ch = static_cast<uint8_t>(random()); while (ch == 7 || ch == 8 || ch == 10 || ch == 13);
      run.push_back(static_cast<char>(ch));
    }
    const int column = 1 + static_cast<int>(random() % 80);
    // Stays within row 24 so that the start is valid in both window sizes; moveCursor would ignore
    // row 25 in the smaller one.
    const int row = 1 + static_cast<int>(random() % 24);

    resetProgramState();
    if (statusWindow) setWindow(1, 1, 80, 24);
    moveCursor(column, row);
    textAttr = static_cast<uint8_t>(round);
    consoleWriteText(run);
    // A full copy is needed, since the second half resets and rewrites the same global.
    const TextScreen byByte = localScreen;

    resetProgramState();
    if (statusWindow) setWindow(1, 1, 80, 24);
    moveCursor(column, row);
    textAttr = static_cast<uint8_t>(round);
    consoleWriteGlyphs(reinterpret_cast<const uint8_t*>(run.data()), run.size());
    EXPECT_EQ(std::memcmp(byByte.memory, localScreen.memory, sizeof byByte.memory), 0);
    EXPECT_EQ(byByte.cursorX, localScreen.cursorX);
    EXPECT_EQ(byByte.cursorY, localScreen.cursorY);
  }
}

TEST_F(TextScreenTest, LocalWriterShowsMessagesAtTheCursorInTheCurrentColour) {
  moveCursor(3, 4);
  textAttr = 0x0C;
  writeLocal("Runtime error 2");
  EXPECT_EQ(localRowText(4), "  Runtime error 2");
  EXPECT_EQ(cellAttribute(3, 4), 0x0C);
}

TEST_F(TextScreenTest, AttachedScreenIsWhatThePresenterDraws) {
  ScreenView seen{};
  // The lambda captures nothing, so it reaches the local view through a static pointer.
  static ScreenView* target = nullptr;
  target = &seen;
  devices.console.present = [](const ScreenView& view) { *target = view; };
  moveCursor(7, 3);
  flushPoint();
  // Comparing addresses shows that the view refers to the live cells and not to a copy.
  EXPECT_EQ(seen.cells, localScreen.memory);
  EXPECT_EQ(seen.cursorColumn, 7);
  EXPECT_EQ(seen.cursorRow, 3);
}

struct LineCase {
  const char* name;
  std::string keys;
  std::size_t maxLength;
  std::string line;
  std::string shown;
};

TEST_F(TextScreenTest, ReadLocalLineEditsAndEchoes) {
  // The scan codes 0x48 and 0x4b are also the letters 'H' and 'K', so they would show up in the
  // line if they were not read along with the 0 before them. That literal is split because "\x48B"
  // would be taken as one longer hex number. In "abcd\bX" with room for 3, the 'd' is dropped, the
  // backspace removes the 'c', and 'X' takes its place.
  const LineCase cases[] = {
      {"plain", "Bob\r", 255, "Bob", "Bob"},
      {"backspace erases the last character", "Bob\b\bill\r", 255, "Bill", "Bill"},
      {"backspace on an empty line", "\b\bA\r", 255, "A", "A"},
      {"extended keys are ignored", std::string("A\0\x48" "B\0\x4b\r", 7), 255, "AB", "AB"},
      {"at most maxLength kept", "abcdef\r", 3, "abc", "abc"},
      {"room again after backspace", "abcd\bX\r", 3, "abX", "abX"},
      {"control keys are not typed", "a\x1b\tb\r", 255, "ab", "ab"},
      {"empty line", "\r", 255, "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetProgramState();
    moveCursor(1, 2);
    for (char k : c.keys) fake.keyboard.keys.push_back(static_cast<uint8_t>(k));
    // Old content shows that the line is cleared first, even when only Enter is typed.
    std::string line = "old";
    readLocalLine(line, c.maxLength);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(localRowText(2), c.shown);
    EXPECT_EQ(cursorColumn(), static_cast<int>(c.shown.size()) + 1);
    EXPECT_TRUE(fake.keyboard.keys.empty());
  }
}

TEST_F(TextScreenTest, ReadLocalLineDrawsTheScreenBeforeEveryKeyWait) {
  // Each key wait is logged as "k", each drawing as the cursor column it
  // shows, so the log tells whether the echo so far was drawn first.
  static std::string log;
  static uint8_t (*fakeReadKey)() = nullptr;
  log.clear();
  // Saved before the callback is replaced, so that the wrapper can log the wait and still take its
  // key from the fake keyboard.
  fakeReadKey = devices.console.readKey;
  devices.console.present = [](const ScreenView& view) {
    log.push_back(static_cast<char>('0' + view.cursorColumn));
  };
  devices.console.readKey = []() -> uint8_t {
    log.push_back('k');
    return fakeReadKey();
  };
  typeLocal("ab\r");
  std::string line;
  readLocalLine(line);
  // Column 1 is drawn before the first wait, 2 after the 'a' and 3 after the 'b'; the last wait
  // gets Enter, which ends the read without another drawing.
  EXPECT_EQ(log, "1k2k3k");
}

}  // namespace
