#include "terminal/terminal_presenter.h"

#include <cstring>

#include "terminal/cp437.h"
#include "terminal/pc_colors.h"

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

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

}  // namespace

void appendAttributeSgr(std::string& out, uint8_t attribute) {
  const uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  if (attribute & 0x80) out += "5;";
  appendNumber(out, (foreground >= 8 ? 90 : 30) + ansiColorOf(foreground));
  out.push_back(';');
  appendNumber(out, 40 + ansiColorOf(background));
  out.push_back('m');
}

void drawScreenChanges(TerminalPicture& shown, const ScreenView& view,
                       std::string& out) {
  const std::size_t start = out.size();
  const bool everything = !shown.valid;
  if (everything) {
    // Autowrap off, so that the bottom-right cell never scrolls.
    out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
    shown.attribute = -1;
  }
  // Where the terminal's cursor stands after the glyphs written so far.
  int atColumn = 0;
  int atRow = 0;
  const GlyphTable& table = glyphs();
  for (int row = 1; row <= rows; row++) {
    for (int column = 1; column <= columns; column++) {
      const int at = ((row - 1) * columns + (column - 1)) * 2;
      const uint8_t ch = view.cells[at];
      const uint8_t attribute = view.cells[at + 1];
      if (!everything && shown.cells[at] == ch &&
          shown.cells[at + 1] == attribute) {
        continue;
      }
      if (atRow != row || atColumn != column) appendCursorMove(out, column, row);
      if (shown.attribute != attribute) {
        appendAttributeSgr(out, attribute);
        shown.attribute = attribute;
      }
      out += table.utf8[ch];
      shown.cells[at] = ch;
      shown.cells[at + 1] = attribute;
      atRow = row;
      // In the last column the terminal's cursor stays put (no autowrap).
      atColumn = column < columns ? column + 1 : 0;
    }
  }
  shown.valid = true;

  const int cursorColumn = clamp(view.cursorColumn, 1, columns);
  const int cursorRow = clamp(view.cursorRow, 1, rows);
  if (out.size() != start || cursorColumn != shown.cursorColumn ||
      cursorRow != shown.cursorRow) {
    if (atRow != cursorRow || atColumn != cursorColumn) {
      appendCursorMove(out, cursorColumn, cursorRow);
    }
    shown.cursorColumn = cursorColumn;
    shown.cursorRow = cursorRow;
  }
}
