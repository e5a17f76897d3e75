// SPDX-License-Identifier: MIT
#include "screen/text_screen.h"

#include <cstring>

#include "platform/devices.h"
#include "platform/program.h"
#include "terminal/control_chars.h"

// Keeps the sysop's text screen as bytes in one global and edits it in place: writers store
// character and attribute pairs at the cursor, and wrapping and scrolling follow from where the
// cursor ends up in the window. Drawing is left to the platform, which gets a view of these cells
// through the callback attached by resetLocalScreen. That function has to run before the first
// write, because the window and cursor start zeroed. Between calls the cursor lies inside the
// window, so the writers index memory without a range check.
TextScreen localScreen;
uint8_t textAttr;

namespace {

constexpr uint8_t blank = ' ';

// Takes absolute positions counted from 1 and checks nothing, so the caller keeps them on the
// screen. Column 80 of row 25 gives (24 * 80 + 79) * 2 = 3998, the last character byte; its
// attribute is at 3999.
uint8_t* cellAt(int column, int row) {
  return &localScreen.memory[((row - 1) * screenColumns + (column - 1)) * 2];
}

void fillCells(int fromColumn, int toColumn, int row, uint8_t attribute) {
  uint8_t* cell = cellAt(fromColumn, row);
  for (int column = fromColumn; column <= toColumn; column++) {
    *cell++ = blank;
    *cell++ = attribute;
  }
}

// Moves the window's rows up by one; the new bottom row is blank in textAttr.
void scrollWindowUp() {
  TextScreen& s = localScreen;
  const std::size_t rowBytes = static_cast<std::size_t>(s.windowRight - s.windowLeft + 1) * 2;
  // Goes from the top down, so a row is copied up before the next pass overwrites it. A window of
  // one row skips the loop and is just blanked.
  for (int row = s.windowTop; row < s.windowBottom; row++) {
    std::memmove(cellAt(s.windowLeft, row), cellAt(s.windowLeft, row + 1), rowBytes);
  }
  fillCells(s.windowLeft, s.windowRight, s.windowBottom, textAttr);
}

// The column is kept, so starting a new line takes a CR as well.
void lineFeed() {
  if (localScreen.cursorY < localScreen.windowBottom) {
    localScreen.cursorY++;
  } else {
    scrollWindowUp();
  }
}

// A PC console wraps as soon as the last column has been written.
void wrapIfPastRightEdge() {
  if (localScreen.cursorX > localScreen.windowRight) {
    localScreen.cursorX = localScreen.windowLeft;
    lineFeed();
  }
}

ScreenView viewOfLocalScreen() {
  return ScreenView{localScreen.memory, localScreen.cursorX, localScreen.cursorY};
}

void writeLocalText(std::string_view text) { consoleWriteText(text); }

}  // namespace

void resetLocalScreen() {
  localScreen.windowLeft = 1;
  localScreen.windowTop = 1;
  localScreen.windowRight = screenColumns;
  localScreen.windowBottom = screenRows;
  localScreen.cursorX = 1;
  localScreen.cursorY = 1;
  for (int row = 1; row <= screenRows; row++) fillCells(1, screenColumns, row, 7);
  textAttr = 7;
  attachScreen(viewOfLocalScreen);
  setLocalWriter(writeLocalText);
}

void consoleWrite(uint8_t ch) {
  TextScreen& s = localScreen;
  switch (ch) {
    case ascii::bel:
      devices.console.bell();
      break;
    case ascii::bs:
      if (s.cursorX > s.windowLeft) s.cursorX--;
      break;
    case ascii::cr:
      s.cursorX = s.windowLeft;
      break;
    case ascii::lf:
      lineFeed();
      break;
    // The cell is filled before the cursor moves on, because the wrap may scroll the row the
    // pointer refers to.
    default: {
      uint8_t* cell = cellAt(s.cursorX, s.cursorY);
      cell[0] = ch;
      cell[1] = textAttr;
      s.cursorX++;
      wrapIfPastRightEdge();
      break;
    }
  }
}

void consoleWriteText(std::string_view text) {
  for (char c : text) consoleWrite(static_cast<uint8_t>(c));
}

void consoleWriteGlyphs(const uint8_t* bytes, std::size_t count) {
  TextScreen& s = localScreen;
  const uint8_t attribute = textAttr;
  while (count > 0) {
    // The cursor is not past the right edge here, so room is at least 1 and the loop makes
    // progress. With the cursor at 78, the edge at 80 and 5 bytes, the first pass writes 3 and
    // wraps, the second writes 2.
    std::size_t room = static_cast<std::size_t>(s.windowRight - s.cursorX + 1);
    std::size_t run = count < room ? count : room;
    uint8_t* cell = cellAt(s.cursorX, s.cursorY);
    for (std::size_t i = 0; i < run; i++) {
      *cell++ = bytes[i];
      *cell++ = attribute;
    }
    s.cursorX += static_cast<int>(run);
    bytes += run;
    count -= run;
    wrapIfPastRightEdge();
  }
}

void consoleWriteInPlace(uint8_t ch) {
  uint8_t* cell = cellAt(localScreen.cursorX, localScreen.cursorY);
  cell[0] = ch;
  cell[1] = textAttr;
}

int cursorColumn() { return localScreen.cursorX - localScreen.windowLeft + 1; }

int cursorRow() { return localScreen.cursorY - localScreen.windowTop + 1; }

void moveCursor(int column, int row) {
  const TextScreen& s = localScreen;
  if (column < 1 || row < 1) return;
  const int x = s.windowLeft + column - 1;
  const int y = s.windowTop + row - 1;
  if (x > s.windowRight || y > s.windowBottom) return;
  localScreen.cursorX = x;
  localScreen.cursorY = y;
}

void setWindow(int left, int top, int right, int bottom) {
  // Both checks come before the first assignment, so a refused call leaves the window and the
  // cursor as they were.
  if (left < 1 || top < 1 || right > screenColumns || bottom > screenRows) return;
  if (left > right || top > bottom) return;
  localScreen.windowLeft = left;
  localScreen.windowTop = top;
  localScreen.windowRight = right;
  localScreen.windowBottom = bottom;
  localScreen.cursorX = left;
  localScreen.cursorY = top;
}

void clearWindow() {
  TextScreen& s = localScreen;
  for (int row = s.windowTop; row <= s.windowBottom; row++) {
    fillCells(s.windowLeft, s.windowRight, row, textAttr);
  }
  s.cursorX = s.windowLeft;
  s.cursorY = s.windowTop;
}

void consoleClearToEndOfLine() {
  fillCells(localScreen.cursorX, localScreen.windowRight, localScreen.cursorY, textAttr);
}

uint8_t cellCharacter(int column, int row) {
  if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return 0;
  return cellAt(column, row)[0];
}

uint8_t cellAttribute(int column, int row) {
  if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return 0;
  return cellAt(column, row)[1];
}

void readLocalLine(std::string& line, std::size_t maxLength) {
  line.clear();
  for (;;) {
    // The sysop sees the prompt and the echo only once they are drawn.
    flushPoint();
    const uint8_t key = devices.console.readKey();
    // Enter is not echoed: the cursor stays just behind the typed text.
    if (key == ascii::cr) return;
    if (key == 0) {
      devices.console.readKey();  // the scan code of an extended key
      continue;
    }
    if (key == ascii::bs) {
      if (!line.empty()) {
        line.pop_back();
        // BS only moves the cursor, so a blank has to overwrite the glyph, and the second BS
        // returns to the freed cell.
        consoleWrite(ascii::bs);
        consoleWrite(blank);
        consoleWrite(ascii::bs);
      }
      continue;
    }
    // Other control keys (Esc, Tab, ...) are not part of a typed line.
    if (key < blank) continue;
    // Keys beyond maxLength are dropped without echo, and reading goes on until Enter.
    if (line.size() < maxLength) {
      line.push_back(static_cast<char>(key));
      consoleWrite(key);
    }
  }
}
