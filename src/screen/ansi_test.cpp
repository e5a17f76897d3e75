// SPDX-License-Identifier: MIT
#include "screen/ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

// Every behaviour holds for one ansiWrite per byte and for ansiWriteBlock.
class AnsiWriteTest : public ::testing::TestWithParam<bool> {
 protected:
  // The interpreter's state and the screen are globals, so whatever one test leaves behind would
  // leak into the next. The loops over cases call the same reset for the same reason.
  void SetUp() override { resetProgramState(); }

  // The test parameter picks the path: true hands the string over in one block, false sends it
  // byte by byte. Nothing is reset here, so a sequence left open by one push continues in the
  // next.
  void push(const std::string& bytes) {
    if (GetParam()) {
      ansiWriteBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } else {
      for (char c : bytes) ansiWrite(static_cast<uint8_t>(c));
    }
  }

  void expectCursor(int column, int row) {
    EXPECT_EQ(cursorColumn(), column);
    EXPECT_EQ(cursorRow(), row);
  }
};

// Bool() runs each TEST_P of the suite twice, with false and then true; the lambda turns that
// value into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(ByByteAndBlock, AnsiWriteTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Block" : "ByByte"; });

// Screen memory holds a character byte followed by its attribute byte, so cell i has its character
// at i * 2. Writing there directly leaves attributes, cursor and interpreter state as they were.
void fillScreen(char fill) {
  for (int i = 0; i < screenColumns * screenRows; i++) localScreen.memory[i * 2] = static_cast<uint8_t>(fill);
}

TEST_P(AnsiWriteTest, ClearScreenIgnoresItsParameter) {
  for (const char* sequence : {"\x1b[2J", "\x1b[J", "\x1b[1J", "\x1b[0J", "\f"}) {
    SCOPED_TRACE(sequence);
    resetProgramState();
    fillScreen('x');
    // The cursor leaves the corner so that homing can be seen. Colour 44 is ANSI digit 4, which is
    // PC colour 1, so attribute 0x07 becomes 0x17, and the cleared cells must take it.
    push("\x1b[10;10H\x1b[44m");
    push(sequence);
    EXPECT_EQ(localScreenText(), std::string(25, '\n'));
    EXPECT_EQ(cellAttribute(1, 1), 0x17);
    EXPECT_EQ(cellAttribute(80, 25), 0x17);
    expectCursor(1, 1);
  }
}

TEST_P(AnsiWriteTest, ClearScreenClearsOnlyTheStatusLineWindow) {
  fillScreen('x');
  // The window ends at row 24, so row 25 lies outside it and must survive the clear.
  setWindow(1, 1, 80, 24);
  push("\x1b[2J");
  EXPECT_EQ(localRowText(24), "");
  EXPECT_EQ(localRowText(25), std::string(80, 'x'));
}

TEST_P(AnsiWriteTest, ClearToEndOfLineIgnoresItsParameter) {
  for (const char* sequence : {"\x1b[K", "\x1b[1K", "\x1b[2K"}) {
    SCOPED_TRACE(sequence);
    resetProgramState();
    fillScreen('x');
    push("\x1b[3;5H\x1b[41m");
    push(sequence);
    EXPECT_EQ(localRowText(3), "xxxx");
    // Column 4 is left of the cursor and keeps its old attribute. Clearing starts on the cursor's
    // own cell, which takes 0x47: light grey on PC colour 4, from ANSI 41.
    EXPECT_EQ(cellAttribute(4, 3), 7);
    EXPECT_EQ(cellAttribute(5, 3), 0x47);
    EXPECT_EQ(localRowText(4), std::string(80, 'x'));
    expectCursor(5, 3);
  }
}

struct MoveCase {
  const char* sequence;
  int column;
  int row;
};

// An omitted parameter reads as 0 and is raised to 1, so ";7H" means row 1, column 7, and
// parameters after the second are ignored. 99999 is first held at 32767 while parsing, then the
// column is clamped to 80.
TEST_P(AnsiWriteTest, CursorMovesAreClampedToTheScreen) {
  const MoveCase cases[] = {
      {"\x1b[H", 1, 1},          {"\x1b[10;20H", 20, 10}, {"\x1b[10;20f", 20, 10},
      {"\x1b[99;99H", 80, 25},   {"\x1b[0;0H", 1, 1},     {"\x1b[5H", 1, 5},
      {"\x1b[;7H", 7, 1},        {"\x1b[3;4;5H", 4, 3},   {"\x1b[A", 10, 9},
      {"\x1b[0A", 10, 9},        {"\x1b[3A", 10, 7},      {"\x1b[20A", 10, 1},
      {"\x1b[B", 10, 11},        {"\x1b[99B", 10, 25},    {"\x1b[C", 11, 10},
      {"\x1b[99C", 80, 10},      {"\x1b[5D", 5, 10},      {"\x1b[20D", 1, 10},
      {"\x1b[99999C", 80, 10},   {"\x1b[70C\x1b[C", 80, 10},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.sequence);
    resetProgramState();
    push("\x1b[10;10H");
    push(c.sequence);
    expectCursor(c.column, c.row);
    EXPECT_EQ(localScreenText(), std::string(25, '\n'));  // moves show nothing
  }
}

// Clamping uses the full 80 by 25 screen, not the window, and moveCursor then ignores a target
// outside the window. From row 10, "14B" reaches row 24, but "15B" gives row 25 and "99B" is
// clamped to 25, so both leave the cursor at row 10.
TEST_P(AnsiWriteTest, MovesOutsideTheStatusLineWindowAreIgnored) {
  const MoveCase cases[] = {
      {"\x1b[99;99H", 10, 10}, {"\x1b[25;1H", 10, 10}, {"\x1b[99B", 10, 10},
      {"\x1b[15B", 10, 10},    {"\x1b[14B", 10, 24},   {"\x1b[24;80H", 80, 24},
      {"\x1b[u", 10, 10},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.sequence);
    resetProgramState();
    setWindow(1, 1, 80, 24);
    push("\x1b[10;10H");
    push(c.sequence);
    expectCursor(c.column, c.row);
  }
}

struct AttributeCase {
  uint8_t before;
  const char* sequence;
  uint8_t after;
};

// Reverse drops the bright bit and keeps blink: 0x97 gives 0x80, 7 << 4 and 1, which make 0xF1,
// while "1;7" from 0x07 goes through 0x0F to 0x70. In "1;m" taking the 1 also removes its
// semicolon, so the text is empty, the loop ends and bold stays; a lone ";" still counts as one 0
// and resets the colours.
TEST_P(AnsiWriteTest, SelectGraphicRenditionSetsTextAttr) {
  const AttributeCase cases[] = {
      {0x07, "\x1b[1;33m", 0x0E},    {0x0F, "\x1b[0;36m", 0x03}, {0x17, "\x1b[7m", 0x71},
      {0x07, "\x1b[1;31;44m", 0x1C}, {0x07, "\x1b[5m", 0x87},    {0x87, "\x1b[0m", 0x07},
      {0x9E, "\x1b[m", 0x07},        {0x9E, "\x1b[;m", 0x07},    {0x07, "\x1b[1;7m", 0x70},
      {0x97, "\x1b[7m", 0xF1},       {0x1F, "\x1b[30m", 0x18},   {0x8F, "\x1b[47m", 0xFF},
      {0x07, "\x1b[4;2;38;32m", 0x02}, {0x07, "\x1b[1;", 0x07},   {0x07, "\x1b[1;m", 0x0F},
      {0x07, "\x1b[7;7m", 0x07},     {0x1E, "\x1b[00001m", 0x1E},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.sequence);
    // The case "1;" has no final character and leaves the interpreter inside a sequence; without
    // this reset the next case would be read as its continuation.
    resetProgramState();
    textAttr = c.before;
    push(c.sequence);
    EXPECT_EQ(textAttr, c.after);
  }
}

TEST_P(AnsiWriteTest, ColourDigitsMapToPcColours) {
  // ANSI and PC colours swap the bits for red and blue, so 1 maps to 4 and 3 to 6, while 0, 2, 5
  // and 7 stay the same.
  const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int digit = 0; digit < 8; digit++) {
    SCOPED_TRACE(digit);
    textAttr = 0x08;
    push("\x1b[3" + std::to_string(digit) + "m");
    EXPECT_EQ(textAttr, 0x08 | pc[digit]);
    // Blink and the whole foreground are set beforehand, to show that a background colour changes
    // bits 4 to 6 and nothing else.
    textAttr = 0x8F;
    push("\x1b[4" + std::to_string(digit) + "m");
    EXPECT_EQ(textAttr, 0x8F | pc[digit] << 4);
  }
}

TEST_P(AnsiWriteTest, TextIsWrittenInTheCurrentColours) {
  push("a\x1b[1;32mb\x1b[0;44mc");
  EXPECT_EQ(localRowText(1), "abc");
  EXPECT_EQ(cellAttribute(1, 1), 0x07);
  EXPECT_EQ(cellAttribute(2, 1), 0x0A);
  EXPECT_EQ(cellAttribute(3, 1), 0x17);
}

TEST_P(AnsiWriteTest, SavedPositionIsRestored) {
  // The save happens at column 10 before "Hello" is written there, so after the restore "!"
  // replaces the "H" and the cursor ends on column 11.
  push("\x1b[5;10H\x1b[sHello\r\n\x1b[20;1Hthere\x1b[u!");
  EXPECT_EQ(localRowText(5), "         !ello");
  expectCursor(11, 5);
}

TEST_P(AnsiWriteTest, RestoreBeforeAnySaveStaysPut) {
  push("\x1b[7;7H\x1b[u");
  expectCursor(7, 7);
}

// The character that breaks a sequence is consumed with it, even when it is ESC. In "ESC [ 3 ESC [
// 1 m" the second ESC just ends the first sequence, so "[1m" appears as text and the attribute
// stays 7.
TEST_P(AnsiWriteTest, UnexpectedCharactersEndTheSequence) {
  struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"\x1bx", ""},
      {"A\x1b" "xB", "AB"},
      {"\x1b[?25h", "25h"},
      {"\x1b[?7h", "7h"},
      {"A\x1b[5XB", "AB"},
      {"\x1b[3\x1b[1m", "[1m"},
      {"\x1b\x1b[1m", "[1m"},
      {"\x1b[2 J", "J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    resetProgramState();
    push(c.bytes);
    EXPECT_EQ(localRowText(1), c.shown);
    EXPECT_EQ(textAttr, 7);
    EXPECT_EQ(ansiState.mode, 0);
  }
}

TEST_P(AnsiWriteTest, ParameterTextHoldsAtMost255Characters) {
  // 253 zeros and ";1" fill the text exactly: the bold counts.
  push("\x1b[" + std::string(253, '0') + ";1m");
  EXPECT_EQ(textAttr, 0x0F);
  // One more zero: the "1" no longer fits and is dropped.
  textAttr = 7;
  push("\x1b[" + std::string(254, '0') + ";1m");
  EXPECT_EQ(textAttr, 0x07);
  // The first 255 semicolons fill the text and the rest are dropped. The limit also keeps the
  // 8-bit length from wrapping to 0, which would let later characters start the text afresh and
  // the final 1 turn on bold.
  push("\x1b[" + std::string(1000, ';') + "1m");
  EXPECT_EQ(textAttr, 0x07);
  EXPECT_EQ(ansiState.parameterLength, 0);
}

TEST_P(AnsiWriteTest, TabGoesToTheNextMultipleOfEight) {
  const int cases[][2] = {{1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}, {72, 80}, {79, 80}, {80, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    resetProgramState();
    fillScreen('x');
    // The row is full of "x" because a tab that wrote spaces on its way would show up as gaps.
    push("\x1b[3;" + std::to_string(c[0]) + "H\t");
    expectCursor(c[1], 3);
    EXPECT_EQ(localRowText(3), std::string(80, 'x'));  // nothing is erased
  }
}

TEST_P(AnsiWriteTest, BottomRightCellIsWrittenWithoutScrolling) {
  // "A" lands in column 75 and "F" in column 80. The word in row 1 reveals a scroll, since it
  // would be pushed off the screen.
  push("top\x1b[25;75HABCDEF");
  EXPECT_EQ(localRowText(1), "top");
  EXPECT_EQ(localRowText(25), std::string(74, ' ') + "ABCDEF");
  // The cursor stays on the cell, so the next glyph takes its place.
  expectCursor(80, 25);
  push("GH");
  EXPECT_EQ(localRowText(25), std::string(74, ' ') + "ABCDEH");
  EXPECT_EQ(localRowText(1), "top");
  // A line end from there scrolls as usual.
  push("\r\nI");
  EXPECT_EQ(localRowText(1), "");
  EXPECT_EQ(localRowText(24), std::string(74, ' ') + "ABCDEH");
  EXPECT_EQ(localRowText(25), "I");
}

TEST_P(AnsiWriteTest, TextRunningIntoTheBottomRightCellDoesNotScroll) {
  // From column 1 of row 24 there are 80 + 79 = 159 cells before the corner, exactly the room
  // writePlainRun computes. The "a" run fills them, then "b", "c" and "d" are each written in
  // place, so "d" remains.
  push("top\x1b[24;1H" + std::string(159, 'a') + "bcd");
  EXPECT_EQ(localRowText(1), "top");
  EXPECT_EQ(localRowText(24), std::string(80, 'a'));
  EXPECT_EQ(localRowText(25), std::string(79, 'a') + "d");
  expectCursor(80, 25);
}

// With the window ending at row 24, the corner rule for the full screen does not apply. "B" in
// column 80 wraps and scrolls the window, which loses "top" and moves "AB" to row 23, while row 25
// stays put.
TEST_P(AnsiWriteTest, LastColumnOfTheStatusLineWindowWrapsAndScrolls) {
  fillScreen('s');
  setWindow(1, 1, 80, 24);
  push("\x1b[2J\x1b[1;1Htop\x1b[24;79HAB");
  EXPECT_EQ(localRowText(1), "");
  EXPECT_EQ(localRowText(23), std::string(78, ' ') + "AB");
  EXPECT_EQ(localRowText(25), std::string(80, 's'));
  expectCursor(1, 24);
}

TEST_P(AnsiWriteTest, ConsoleControlsPassThrough) {
  // Backspace moves without erasing, so "c" replaces "b" and then "X" replaces "a". The line feed
  // keeps column 2, where byte 1 is drawn as a glyph, and the bell leaves the cursor at column 3.
  push("ab\bc\rX\n\x01\a");
  EXPECT_EQ(localRowText(1), "Xc");
  EXPECT_EQ(localRowText(2), " \x01");
  EXPECT_EQ(fake.bells, 1);
  expectCursor(3, 2);
}

// The cuts fall after ESC, inside a number and before the final character, so mode and parameter
// text must both survive between calls: "3" and "1m" still make colour 31.
TEST_P(AnsiWriteTest, SequencesMaySpanCalls) {
  push("\x1b");
  push("[3");
  push("1m");
  push("A\x1b[1");
  push("0;2");
  push("0HB\x1b[");
  push("s");
  EXPECT_EQ(localRowText(1), "A");
  EXPECT_EQ(cellAttribute(1, 1), 0x04);
  EXPECT_EQ(cellCharacter(20, 10), 'B');
  EXPECT_EQ(ansiState.savedColumn, 21);
  EXPECT_EQ(ansiState.savedRow, 10);
}

// Reading past the last parameter gives 0, the same value as an empty one, as in "1;;3"; 40000 is
// held at 32767.
TEST(NextAnsiParam, TakesParametersOffTheFront) {
  struct {
    const char* text;
    std::vector<int> values;
  } cases[] = {
      {"", {0}},          {"12;34", {12, 34, 0}}, {";5", {0, 5}},
      {"7", {7, 0}},      {"1;;3", {1, 0, 3}},    {"40000;2", {32767, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    resetAnsiState();
    std::strcpy(ansiState.parameters, c.text);
    // nextAnsiParam goes by this length and not by the terminator, so text and length have to be
    // set together.
    ansiState.parameterLength = static_cast<uint8_t>(std::strlen(c.text));
    for (int value : c.values) EXPECT_EQ(nextAnsiParam(), value);
    EXPECT_EQ(ansiState.parameterLength, 0);
  }
}

// The block path writes straight into screen memory; it must leave exactly
// what one ansiWrite per byte leaves.
struct Snapshot {
  // The snapshot holds values because the next feedFresh call resets the globals it was taken
  // from.
  TextScreen screen;
  uint8_t attribute;
  AnsiState state;
  int bells;
};

// Both paths start from the same reset state and window, so a difference between two snapshots can
// come just from how the bytes were fed.
Snapshot feedFresh(const std::string& bytes, bool block, bool statusWindow) {
  resetProgramState();
  if (statusWindow) setWindow(1, 1, 80, 24);
  if (block) {
    // Uneven pieces, so that runs and sequences are cut at odd places.
    std::size_t at = 0, piece = 1;
    while (at < bytes.size()) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      ansiWriteBlock(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
      at += n;
      // The sizes run 1, 8, 57, 400, 775 and so on. The added 1 keeps them between 1 and 1013, so
      // the loop always advances.
      piece = piece * 7 % 1013 + 1;
    }
  } else {
    for (char c : bytes) ansiWrite(static_cast<uint8_t>(c));
  }
  return Snapshot{localScreen, textAttr, ansiState, fake.bells};
}

void expectSameResult(const std::string& bytes, bool statusWindow) {
  const Snapshot one = feedFresh(bytes, false, statusWindow);
  const Snapshot block = feedFresh(bytes, true, statusWindow);
  // Comparing raw memory covers attributes as well as characters, including blank cells that the
  // row text would trim.
  EXPECT_EQ(std::memcmp(one.screen.memory, block.screen.memory, sizeof one.screen.memory), 0);
  EXPECT_EQ(one.screen.cursorX, block.screen.cursorX);
  EXPECT_EQ(one.screen.cursorY, block.screen.cursorY);
  EXPECT_EQ(one.attribute, block.attribute);
  EXPECT_EQ(one.state.mode, block.state.mode);
  EXPECT_EQ(one.state.parameterLength, block.state.parameterLength);
  EXPECT_EQ(one.state.savedColumn, block.state.savedColumn);
  EXPECT_EQ(one.state.savedRow, block.state.savedRow);
  EXPECT_EQ(one.bells, block.bells);
}

TEST(AnsiWriteBlock, MatchesOneWritePerByteOnRandomStreams) {
  const std::vector<std::string> pieces = {
      "\x1b[",  "[",    ";",   "H",    "f",    "A",  "B",    "C",     "D",   "J",    "K",
      "m",      "s",    "u",   "?",    "\x1b", "\r", "\n",   "\b",    "\t",  "\f",   "\a",
      "1",      "25",   "80",  "99",   "7",    "0",  "33",   "44",    "5",   "x",    "Hello",
      "\xdb\xdb\xdb\xb0\xb1", "\x01", std::string(1, '\0'), std::string(79, '='),
      std::string(250, '#'), "\x1b[24;1H",
  };
  // A fixed seed, used with plain remainders, gives the same streams on each run, so a failing
  // round can be repeated by its number.
  std::mt19937 random(11);
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    std::string bytes;
    const int count = 200 + static_cast<int>(random() % 2000);
    // Pieces are joined without regard to meaning, so valid, broken and unfinished sequences all
    // arise, mixed with runs long enough to wrap and scroll. Every third round uses the 24-row
    // window.
    for (int i = 0; i < count; i++) bytes += pieces[random() % pieces.size()];
    expectSameResult(bytes, round % 3 == 0);
  }
}

TEST(AnsiWriteBlock, MatchesOneWritePerByteOnCorpusArt) {
  const std::filesystem::path folder = std::filesystem::path(TOLVEN_CORPUS_DIR) / "ans";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no ANSI corpus at " << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    // Binary mode keeps line ends and control bytes exactly as stored; text mode could translate
    // them on some platforms.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expectSameResult(bytes, false);
    expectSameResult(bytes, true);
    files++;
  }
  // Without this, an empty folder would pass although nothing had been compared.
  if (files == 0) GTEST_SKIP() << "the ANSI corpus is empty";
}

}  // namespace
