// SPDX-License-Identifier: MIT
#include "terminal/terminal_presenter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "testing/vterm_screen.h"

namespace {

// An 80 x 25 text screen held as two bytes a cell, the character and then its attribute, row after
// row. Columns and rows count from 1, for the cells as for the cursor.
struct Screen {
  uint8_t cells[80 * 25 * 2] = {};
  int column = 1;
  int row = 1;

  void put(int c, int r, uint8_t ch, uint8_t attribute) {
    // put(5, 3) writes bytes 328 and 329: (2 * 80 + 4) * 2. put(80, 25) writes 3998 and 3999, the
    // last pair. Nothing checks the range, so c must stay within 1 to 80 and r within 1 to 25.
    cells[((r - 1) * 80 + (c - 1)) * 2] = ch;
    cells[((r - 1) * 80 + (c - 1)) * 2 + 1] = attribute;
  }
  ScreenView view() const { return ScreenView{cells, column, row}; }
};

// The presenter's bytes are UTF-8 already: fed to the terminal as they are.
void show(TestTerminal& terminal, const std::string& bytes) {
  // The terminal keeps its state between calls, so a second show() draws over what the first one
  // left, as on a real line.
  vterm_input_write(terminal.vt, bytes.data(), bytes.size());
}

// An ASSERT in this helper leaves the helper, not the test: the first wrong cell ends the
// comparison, and the test goes on after the call.
void expectSame(const TestTerminal& terminal, const Screen& screen) {
  for (int r = 1; r <= 25; r++) {
    for (int c = 1; c <= 80; c++) {
      const int at = ((r - 1) * 80 + (c - 1)) * 2;
      const uint8_t ch = screen.cells[at];
      // Cells never put hold character 0, which the terminal is expected to show as a blank.
      ASSERT_EQ(terminal.character(c, r), ch == 0 ? ' ' : ch) << c << "," << r;
      // The terminal shows no bright backgrounds: bit 7 is blink.
      ASSERT_EQ(terminal.attribute(c, r), screen.cells[at + 1]) << c << "," << r;
    }
  }
  EXPECT_EQ(terminal.cursorColumn(), screen.column);
  EXPECT_EQ(terminal.cursorRow(), screen.row);
}

TEST(TerminalPresenter, DrawsEveryGlyphAndAttributeCellForCell) {
  Screen screen;
  for (int i = 0; i < 2000; i++) {
    screen.cells[i * 2] = static_cast<uint8_t>(i);
    // Each run of 256 cells goes through all 256 characters. As 7 is odd, it goes through all 256
    // attributes too, and i / 256 shifts the pairing by one each time: character 0 has attribute 0
    // at cell 0 and attribute 1 at cell 256.
    screen.cells[i * 2 + 1] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  screen.column = 40;
  screen.row = 12;
  TerminalPicture picture;
  std::string out;
  drawScreenChanges(picture, screen.view(), out);
  TestTerminal terminal;
  show(terminal, out);
  expectSame(terminal, screen);
}

TEST(TerminalPresenter, SendsOnlyTheCellsThatChanged) {
  Screen screen;
  for (int i = 0; i < 2000; i++) {
    screen.cells[i * 2] = 'a' + i % 26;
    screen.cells[i * 2 + 1] = 0x17;
  }
  TerminalPicture picture;
  TestTerminal terminal;
  std::string out;
  drawScreenChanges(picture, screen.view(), out);
  show(terminal, out);

  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  // Two cells, one of them the bottom-right corner, and the cursor.
  screen.put(5, 3, 'X', 0x4E);
  // Writing the last cell can make a terminal wrap and scroll; expectSame would then find the rows
  // shifted.
  screen.put(80, 25, '\xDB', 0x8C);
  screen.column = 80;
  screen.row = 25;
  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  show(terminal, out);
  expectSame(terminal, screen);
  // A full redraw needs at least 2000 bytes for its characters alone, so this bound tells the two
  // apart.
  EXPECT_LT(out.size(), 60u) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no clear for a change";

  // A cursor move alone is drawn too.
  screen.column = 1;
  screen.row = 1;
  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  // The escape sequence names the row first and then the column, both from 1.
  EXPECT_EQ(out, "\x1b[1;1H");
}

TEST(TerminalPresenter, InvalidPictureRedrawsAfterClearing) {
  Screen screen;
  screen.put(1, 1, 'A', 7);
  TerminalPicture picture;
  TestTerminal terminal;
  std::string out;
  drawScreenChanges(picture, screen.view(), out);
  // The terminal gets scribbled on, then the picture is given up.
  show(terminal, out + "\x1b[10;10Hnoise");
  // The picture knows nothing of the noise in row 10, and the screen itself has not changed, so a
  // mere comparison would leave the noise standing.
  picture.valid = false;
  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  show(terminal, out);
  expectSame(terminal, screen);
}

TEST(TerminalPresenter, OnFewerRowsTheBottomRowStaysLastAndTheTopRowsGo) {
  Screen screen;
  for (int r = 1; r <= 25; r++) {
    // Each row has its own letter, from A in row 1 to X in row 24 and Y in row 25, so the text
    // shows which screen row landed where. With 24 terminal rows, screen row r belongs on terminal
    // row r - 1.
    for (int c = 1; c <= 80; c++) screen.put(c, r, static_cast<uint8_t>('A' + r - 1), 7);
  }
  screen.put(1, 25, 'S', 0x1F);
  screen.column = 7;
  screen.row = 24;
  TerminalPicture picture;
  picture.rows = 24;
  std::string out;
  drawScreenChanges(picture, screen.view(), out);
  TestTerminal terminal;
  show(terminal, out);
  EXPECT_EQ(terminal.rowText(1), std::string(80, 'B')) << "screen row 1 is not shown";
  EXPECT_EQ(terminal.rowText(23), std::string(80, 'X'));
  EXPECT_EQ(terminal.rowText(24), "S" + std::string(79, 'Y'));
  EXPECT_EQ(terminal.attribute(1, 24), 0x1F);
  // The test terminal still has a row 25, which is how output below the announced 24 rows would
  // show.
  EXPECT_EQ(terminal.rowText(25), "") << "nothing below the terminal's last row";
  EXPECT_EQ(terminal.cursorColumn(), 7);
  EXPECT_EQ(terminal.cursorRow(), 23);

  // A change in the bottom row is drawn on the terminal's last row.
  screen.put(2, 25, 'T', 0x1F);
  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  show(terminal, out);
  EXPECT_EQ(terminal.rowText(24), "ST" + std::string(78, 'Y'));
}

TEST(TerminalPresenter, TooNarrowATerminalGetsOneNoticeInsteadOfThePicture) {
  Screen screen;
  screen.put(1, 1, 'A', 7);
  TerminalPicture picture;
  // Only the picture is told of 60 columns; the test terminal stays wider. The notice has 64
  // characters, so a missing cut would show in row 1.
  picture.columns = 60;
  std::string out;
  drawScreenChanges(picture, screen.view(), out);
  TestTerminal terminal;
  show(terminal, out);
  EXPECT_EQ(terminal.rowText(1),
            std::string("TOLVEN needs a terminal of at least 80 x 2; this one is 60 x 25.")
                .substr(0, 60));
  EXPECT_EQ(terminal.rowText(2), "");
  out.clear();
  // The screen changes while the terminal is too narrow, and even that must send nothing.
  screen.put(2, 1, 'B', 7);
  drawScreenChanges(picture, screen.view(), out);
  EXPECT_EQ(out, "") << "the notice is drawn once";

  // Wide enough again: the whole picture.
  picture.columns = 80;
  picture.valid = false;
  out.clear();
  drawScreenChanges(picture, screen.view(), out);
  show(terminal, out);
  expectSame(terminal, screen);
}

// The PC numbers blue 1 and red 4, SGR the other way round, so the low three bits cannot be copied
// over. For 0xCF, bit 7 gives blink (5), background 4 gives 41 and foreground 15 gives 97. The
// leading 0 keeps blink or brightness of an earlier cell from staying on.
TEST(TerminalPresenter, AttributeSgrUsesPcColours) {
  const struct {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},
      {0x01, "\x1b[0;34;40m"},   // blue
      {0x06, "\x1b[0;33;40m"},   // brown
      {0x0E, "\x1b[0;93;40m"},   // yellow
      {0x08, "\x1b[0;90;40m"},   // dark grey
      {0x1F, "\x1b[0;97;44m"},   // white on blue
      {0xCF, "\x1b[0;5;97;41m"}, // blinking white on red
  };
  for (const auto& c : cases) {
    std::string out;
    appendAttributeSgr(out, c.attribute);
    EXPECT_EQ(out, c.sgr) << int(c.attribute);
  }
}

}  // namespace
