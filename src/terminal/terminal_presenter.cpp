// SPDX-License-Identifier: MIT
#include "terminal/terminal_presenter.h"

#include <cstring>

#include "terminal/cp437.h"
#include "terminal/pc_colors.h"

namespace {

// Builds the bytes that bring a terminal up to date with the PC screen by comparing the view with
// the TerminalPicture of the last drawing. drawScreenChanges maps screen rows to terminal rows,
// sends a cursor move or a colour sequence just where the terminal's position or attribute
// differs, and records in |shown| what it sent. That record holds only if the bytes in |out| reach
// the terminal in order and in full. A terminal that is too small gets a notice instead.
constexpr int columns = 80;
constexpr int rows = 25;

// Recursing on value / 10 puts the leading digits first: 105 writes 1, 0, 5. |value| must not be
// negative, as its remainder would give a character below '0'.
void appendNumber(std::string& out, int value) {
  if (value >= 10) appendNumber(out, value / 10);
  out.push_back(static_cast<char>('0' + value % 10));
}

void appendCursorMove(std::string& out, int column, int row) {
  out += "\x1b[";
  appendNumber(out, row);
  out.push_back(';');
  appendNumber(out, column);
  out.push_back('H');
}

// The UTF-8 bytes of each CP437 glyph, made once.
struct GlyphTable {
  std::string utf8[256];
  GlyphTable() {
    for (int ch = 0; ch < 256; ch++) {
      appendUtf8(utf8[ch], cp437ToUnicode(static_cast<uint8_t>(ch)));
    }
  }
};

const GlyphTable& glyphs() {
  static const GlyphTable table;
  return table;
}

int clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// The terminal row that shows screen row |row|, or 0 when it is not shown:
// the bottom row keeps the terminal's last row, the rows above it scroll
// out at the top.
int terminalRow(const TerminalPicture& shown, int row) {
  // With 10 terminal rows, screen row 25 is on row 10, row 16 on 16 - 15 = 1, and row 15 gives 0.
  const int lastRow = shown.rows < rows ? shown.rows : rows;
  if (row == rows) return lastRow;
  const int shownRow = row - (rows - lastRow);
  return shownRow >= 1 ? shownRow : 0;
}

void drawSizeNotice(TerminalPicture& shown, std::string& out) {
  std::string notice = "TOLVEN needs a terminal of at least 80 x 2; this one is ";
  appendNumber(notice, shown.columns < 0 ? 0 : shown.columns);
  notice += " x ";
  appendNumber(notice, shown.rows < 0 ? 0 : shown.rows);
  notice += ".";
  if (shown.columns > 0 && notice.size() > std::size_t(shown.columns)) {
    notice.resize(std::size_t(shown.columns));
  }
  out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  out += notice;
  shown.attribute = -1;
  shown.cursorColumn = shown.cursorRow = 0;
  shown.valid = true;
}

}  // namespace

void appendAttributeSgr(std::string& out, uint8_t attribute) {
  const uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  // The leading 0 clears a blink left from before. Attribute 0x9E gives blink, foreground 14 as 90
  // + 3 and background 1 as 40 + 4: ESC[0;5;93;44m.
  out += "\x1b[0;";
  if (attribute & 0x80) out += "5;";
  appendNumber(out, (foreground >= 8 ? 90 : 30) + ansiColorOf(foreground));
  out.push_back(';');
  appendNumber(out, 40 + ansiColorOf(background));
  out.push_back('m');
}

void drawScreenChanges(TerminalPicture& shown, const ScreenView& view,
                       std::string& out) {
  if (shown.columns < minimumColumns || shown.rows < minimumRows) {
    if (!shown.valid) drawSizeNotice(shown, out);
    return;
  }
  const std::size_t start = out.size();
  const bool everything = !shown.valid;
  if (everything) {
    // Autowrap off, so that the bottom-right cell never scrolls.
    out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
    shown.attribute = -1;
  }
  // Where the terminal's cursor stands after the glyphs written so far.
  int atColumn = 0;
  // 0 is no terminal position, so the first cell written gets a cursor move.
  int atRow = 0;
  const GlyphTable& table = glyphs();
  for (int row = 1; row <= rows; row++) {
    const int onTerminal = terminalRow(shown, row);
    for (int column = 1; column <= columns; column++) {
      const int at = ((row - 1) * columns + (column - 1)) * 2;
      const uint8_t ch = view.cells[at];
      const uint8_t attribute = view.cells[at + 1];
      // Rows out of sight are skipped and their entries in |shown.cells| go stale. A resize must
      // clear |valid| so that they are drawn without being compared.
      if (onTerminal == 0 || (!everything && shown.cells[at] == ch &&
                              shown.cells[at + 1] == attribute)) {
        continue;
      }
      if (atRow != onTerminal || atColumn != column) {
        appendCursorMove(out, column, onTerminal);
      }
      if (shown.attribute != attribute) {
        appendAttributeSgr(out, attribute);
        shown.attribute = attribute;
      }
      out += table.utf8[ch];
      shown.cells[at] = ch;
      shown.cells[at + 1] = attribute;
      atRow = onTerminal;
      // In the last column the terminal's cursor stays put (no autowrap).
      atColumn = column < columns ? column + 1 : 0;
    }
  }
  shown.valid = true;

  const int cursorColumn = clamp(view.cursorColumn, 1, columns);
  // A cursor on a row out of sight maps to 0 and is put on the terminal's top row.
  const int cursorRow = clamp(terminalRow(shown, clamp(view.cursorRow, 1, rows)), 1, rows);
  // Drawing moves the terminal's cursor, so it must be put back even when the view's cursor has
  // not changed. The move is left out if the last glyph ended at that spot.
  if (out.size() != start || cursorColumn != shown.cursorColumn ||
      cursorRow != shown.cursorRow) {
    if (atRow != cursorRow || atColumn != cursorColumn) {
      appendCursorMove(out, cursorColumn, cursorRow);
    }
    shown.cursorColumn = cursorColumn;
    shown.cursorRow = cursorRow;
  }
}
