// SPDX-License-Identifier: MIT
// The same bytes fed to the local interpreter and to libvterm, an
// independent terminal, must show the same characters in the same colours.
// Where a PC's ANSI console and libvterm differ by design, a test of its own
// names the difference and pins both sides.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "screen/ansi.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

void pushBoth(TestTerminal& terminal, const std::string& bytes) {
  ansiWriteBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  terminal.feed(bytes);
}

// Every cell's character and colours, then the cursor.
void expectSameScreen(const TestTerminal& terminal) {
  int reported = 0;
  for (int row = 1; row <= screenRows; row++) {
    for (int column = 1; column <= screenColumns; column++) {
      const uint8_t ours = cellCharacter(column, row);
      const uint8_t theirs = terminal.character(column, row);
      const uint8_t ourAttr = cellAttribute(column, row);
      const uint8_t theirAttr = terminal.attribute(column, row);
      if ((ours != theirs || ourAttr != theirAttr) && reported++ < 5) {
        ADD_FAILURE() << "cell " << column << "," << row << ": ours '" << ours << "' attribute "
                      << int(ourAttr) << ", libvterm '" << theirs << "' attribute "
                      << int(theirAttr) << "\nours:     " << localRowText(row)
                      << "\nlibvterm: " << terminal.rowText(row);
      }
    }
  }
  EXPECT_EQ(reported, 0) << "cells differ";
  EXPECT_EQ(cursorColumn(), terminal.cursorColumn());
  EXPECT_EQ(cursorRow(), terminal.cursorRow());
}

class AnsiVtermTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProgramState(); }
  void push(const std::string& bytes) { pushBoth(terminal, bytes); }
  void expectSameScreen() { ::expectSameScreen(terminal); }

  TestTerminal terminal;
};

TEST_F(AnsiVtermTest, HandWrittenScreenMatches) {
  push("\x1b[2J\x1b[H");
  push("\x1b[1;33mYellow\x1b[0m plain \x1b[1;31;44mred on blue\x1b[0;36m cyan\r\n");
  push("\x1b[5mblink\x1b[0m \x1b[7mreverse\x1b[0m \x1b[1;30mdark grey\x1b[m\r\n");
  push("\x1b[47m\x1b[30mblack on grey\x1b[40m\x1b[37m back\r\n");
  push("\xc9\xcd\xcd\xcd\xbb\r\n\xba\xdb\xb1\xb0\xba\r\n\xc8\xcd\xcd\xcd\xbc\r\n");
  push("\x1b[10;20Hat 20,10\x1b[12;5fat 5,12");
  push("\x1b[3Aup\x1b[2Bdown\x1b[4Cright\x1b[9Dleft\x1b[99Dedge\x1b[99Aedge");
  push("\x1b[15;30H\x1b[sSaved\x1b[20;1Hjump\x1b[uback");
  push("\x1b[8;1HThis line will be cut\x1b[8;10H\x1b[41m\x1b[K");
  push("\x1b[17;1Hbs\b\bBS cr\rCR\x1b[18;70H\x1b[99C");
  push("\x1b[0;32m\x1b[99;99H\x1b[25;1Hbottom\x1b[0;1;34;43mcolours");
  expectSameScreen();
}

TEST_F(AnsiVtermTest, EveryGlyphAbove127Matches) {
  std::string bytes = "\x1b[2;1H";
  for (int ch = 128; ch < 256; ch++) {
    bytes.push_back(static_cast<char>(ch));
    if (ch % 64 == 63) bytes += "\r\n";
  }
  push(bytes);
  expectSameScreen();
  EXPECT_EQ(static_cast<uint8_t>(terminal.rowText(2).back()), 0xBF);
  EXPECT_EQ(static_cast<uint8_t>(terminal.rowText(3).back()), 0xFF);
}

TEST_F(AnsiVtermTest, ScrollingMatches) {
  for (int i = 0; i < 40; i++) {
    push("\x1b[" + std::to_string(31 + i % 7) + ";" + std::to_string(40 + i % 8) + "m");
    push("line " + std::to_string(i) + "\r\n");
  }
  push("\x1b[44m\n\n\x1b[0mlast");
  expectSameScreen();
}

// Random streams of what ANSI art holds. A glyph never lands in column 80:
// that is where the two terminals differ by design (see below).
TEST(AnsiVterm, RandomArtMatches) {
  const char* glyphs = "abcXYZ 0123.,:#\xb0\xb1\xb2\xdb\xdc\xdf\xc4\xcd\xb3\xba\xda\xbf\xc0\xd9\xfe";
  const int glyphCount = static_cast<int>(std::char_traits<char>::length(glyphs));
  std::mt19937 random(2024);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    resetProgramState();
    TestTerminal terminal;
    auto push = [&](const std::string& bytes) { pushBoth(terminal, bytes); };
    bool saved = false;
    for (int step = 0; step < 400; step++) {
      const int n = 1 + static_cast<int>(random() % 30);
      switch (random() % 12) {
        case 0:
          push("\x1b[" + std::to_string(random() % 27) + ";" + std::to_string(random() % 82) +
               (random() % 2 ? "H" : "f"));
          break;
        case 1:
          push("\x1b[" + std::to_string(n) + "ABCD"[random() % 4]);
          break;
        case 2: {
          static const char* sgr[] = {"0", "1", "5", "30", "31", "32", "33", "34", "35",
                                      "36", "37", "40", "41", "42", "43", "44", "45",
                                      "46", "47", "0;1", "1;37;44", ""};
          push(std::string("\x1b[") + sgr[random() % 22] + "m");
          break;
        }
        case 3:
          push("\r\n");
          break;
        case 4:
          push("\x1b[K");
          break;
        case 5:
          push("\x1b[s");
          saved = true;
          break;
        case 6:
          if (saved) push("\x1b[u");
          break;
        case 7:
          if (random() % 20 == 0) push("\x1b[2J\x1b[H");
          break;
        case 8:
          push(random() % 2 ? "\r" : "\b");
          break;
        default: {
          const int room = screenColumns - cursorColumn();
          std::string text;
          for (int i = 0; i < n && i < room; i++) text.push_back(glyphs[random() % glyphCount]);
          push(text);
          break;
        }
      }
    }
    ::expectSameScreen(terminal);
  }
}

// A PC console wraps as soon as column 80 is written; libvterm keeps the
// cursor on column 80 until the next glyph. A line end right after a full
// line therefore leaves an empty row on the PC only.
TEST_F(AnsiVtermTest, DifferenceWrapAfterColumn80) {
  push("\x1b[1;1H" + std::string(80, '=') + "\r\nnext");
  EXPECT_EQ(localRowText(2), "");
  EXPECT_EQ(localRowText(3), "next");
  EXPECT_EQ(terminal.rowText(2), "next");
}

// FF clears the PC's window; libvterm takes it as a line feed.
TEST_F(AnsiVtermTest, DifferenceFormFeed) {
  push("text\f!");
  EXPECT_EQ(localRowText(1), "!");
  EXPECT_EQ(terminal.rowText(1), "text");
  EXPECT_EQ(terminal.rowText(2), "    !");
}

// SGR 7 swaps the PC attribute's colours once; libvterm sets a reverse flag
// that colours set later stay under, and a second 7 does not undo it.
TEST_F(AnsiVtermTest, DifferenceReverseVideo) {
  push("\x1b[7mA\x1b[31mB\x1b[7mC");
  EXPECT_EQ(cellAttribute(1, 1), 0x70);
  EXPECT_EQ(terminal.attribute(1, 1), 0x70);  // the first swap agrees
  EXPECT_EQ(cellAttribute(2, 1), 0x74);       // red on light grey
  EXPECT_EQ(terminal.attribute(2, 1), 0x40);  // black on red
  EXPECT_EQ(cellAttribute(3, 1), 0x47);       // swapped back: light grey on red
  EXPECT_EQ(terminal.attribute(3, 1), 0x40);
}

// The bottom-right cell of the full screen: the PC writes it without
// scrolling and keeps the cursor there, so the next glyph replaces it;
// libvterm defers the wrap and scrolls on the next glyph.
TEST_F(AnsiVtermTest, DifferenceBottomRightCell) {
  push("top\x1b[25;80HX");
  expectSameScreen();  // one glyph agrees, the cursor included
  push("Y");
  EXPECT_EQ(localRowText(1), "top");
  EXPECT_EQ(cellCharacter(80, 25), 'Y');
  EXPECT_EQ(terminal.rowText(1), "");
  EXPECT_EQ(terminal.character(80, 24), 'X');
  EXPECT_EQ(terminal.rowText(25), "Y");
}

// The PC's TAB goes to the next multiple of 8 (1 -> 8); libvterm's tab
// stops are every 8 columns from column 9 (1 -> 9).
TEST_F(AnsiVtermTest, DifferenceTabStops) {
  push("\tA\x1b[2;9H\tB");
  EXPECT_EQ(cellCharacter(8, 1), 'A');
  EXPECT_EQ(terminal.character(9, 1), 'A');
  EXPECT_EQ(cellCharacter(16, 2), 'B');
  EXPECT_EQ(terminal.character(17, 2), 'B');
}

// The PC's J clears the whole window and homes the cursor whatever its
// parameter; libvterm clears below (0) or above (1) the cursor and keeps it.
TEST_F(AnsiVtermTest, DifferenceEraseInDisplay) {
  push("row1\r\nrow2\x1b[J");
  EXPECT_EQ(localRowText(1), "");
  EXPECT_EQ(terminal.rowText(1), "row1");
  push("\x1b[2J");
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(terminal.cursorRow(), 2);
}

// Restoring before any save: the PC's saved position 0, 0 lies outside the
// window and the cursor stays; libvterm goes to the top left.
TEST_F(AnsiVtermTest, DifferenceRestoreBeforeSave) {
  push("\x1b[5;5H\x1b[u");
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(terminal.cursorColumn(), 1);
  EXPECT_EQ(terminal.cursorRow(), 1);
}

// A PC shows the glyphs of control bytes it gives no meaning, and ends a
// sequence at its first unexpected character; libvterm ignores such bytes
// and reads private sequences in full.
TEST_F(AnsiVtermTest, DifferenceUnknownControlsAndPrivateSequences) {
  push(std::string("\x01\x02", 2) + "\x1b[?7h!");
  EXPECT_EQ(localRowText(1), "\x01\x02" "7h!");
  EXPECT_EQ(terminal.rowText(1), "!");
}

}  // namespace
