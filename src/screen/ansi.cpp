// SPDX-License-Identifier: MIT
#include "screen/ansi.h"

#include "screen/text_screen.h"
#include "terminal/control_chars.h"
#include "terminal/pc_colors.h"

AnsiState ansiState;

namespace {

constexpr int maxParameterLength = 255;

enum Mode : uint8_t { normal = 0, afterEscape = 1, inSequence = 2 };

void endSequence() {
  ansiState.mode = normal;
  ansiState.parameterLength = 0;
  ansiState.parameters[0] = '\0';
}

// The count of a cursor movement: 0 or missing means 1.
int moveCount() {
  const int n = nextAnsiParam();
  return n < 1 ? 1 : n;
}

void setGraphicRendition() {
  if (ansiState.parameterLength == 0) {
    textAttr = 7;
    return;
  }
  while (ansiState.parameterLength > 0) {
    const int p = nextAnsiParam();
    if (p == 0) {
      textAttr = 7;
    } else if (p == 1) {
      textAttr |= 0x08;
    } else if (p == 5) {
      textAttr |= 0x80;
    } else if (p == 7) {
      const uint8_t a = textAttr & ~0x08;
      textAttr = (a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07);
    } else if (p >= 30 && p <= 37) {
      textAttr = (textAttr & ~0x07) | pcColorOf(static_cast<uint8_t>(p - 30));
    } else if (p >= 40 && p <= 47) {
      const uint8_t color = pcColorOf(static_cast<uint8_t>(p - 40));
      textAttr = withBackground(textAttr, color);
    }
  }
}

// Runs the action of final character |c|; any other character has none.
void runFinal(uint8_t c) {
  switch (c) {
    case 'H':    // CUP
    case 'f': {  // HVP
      int row = nextAnsiParam();
      int column = nextAnsiParam();
      if (row < 1) row = 1;
      if (row > screenRows) row = screenRows;
      if (column < 1) column = 1;
      if (column > screenColumns) column = screenColumns;
      moveCursor(column, row);
      break;
    }
    case 'A': {  // CUU
      int row = cursorRow() - moveCount();
      moveCursor(cursorColumn(), row < 1 ? 1 : row);
      break;
    }
    case 'B': {  // CUD
      int row = cursorRow() + moveCount();
      moveCursor(cursorColumn(), row > screenRows ? screenRows : row);
      break;
    }
    case 'C': {  // CUF
      int column = cursorColumn() + moveCount();
      moveCursor(column > screenColumns ? screenColumns : column, cursorRow());
      break;
    }
    case 'D': {  // CUB
      int column = cursorColumn() - moveCount();
      moveCursor(column < 1 ? 1 : column, cursorRow());
      break;
    }
    case 'J':  // ED: the whole window, whatever the parameter
      clearWindow();
      break;
    case 'K':  // EL: to the end of the line, whatever the parameter
      consoleClearToEndOfLine();
      break;
    case 'm':  // SGR
      setGraphicRendition();
      break;
    case 's':  // SCOSC
      ansiState.savedColumn = static_cast<uint8_t>(cursorColumn());
      ansiState.savedRow = static_cast<uint8_t>(cursorRow());
      break;
    case 'u':  // SCORC; 0, 0 before any save lies outside the window
      moveCursor(ansiState.savedColumn, ansiState.savedRow);
      break;
    default:
      break;
  }
}

void sequenceCharacter(uint8_t c) {
  if ((c >= '0' && c <= '9') || c == ';') {
    if (ansiState.parameterLength < maxParameterLength) {
      ansiState.parameters[ansiState.parameterLength++] = static_cast<char>(c);
      ansiState.parameters[ansiState.parameterLength] = '\0';
    }
    return;
  }
  // A final character runs its action; anything else only ends the sequence
  // and is dropped.
  runFinal(c);
  endSequence();
}

bool atBottomRightOfFullScreen() {
  const TextScreen& s = localScreen;
  return s.cursorX == screenColumns && s.cursorY == screenRows && s.windowLeft == 1 &&
         s.windowTop == 1 && s.windowRight == screenColumns && s.windowBottom == screenRows;
}

bool isConsoleControl(uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

void writeCharacter(uint8_t ch) {
  // The bottom-right cell of the full screen is written without scrolling;
  // the cursor stays on it, so the next glyph overwrites it.
  if (!isConsoleControl(ch) && atBottomRightOfFullScreen()) {
    consoleWriteInPlace(ch);
  } else {
    consoleWrite(ch);
  }
}

void normalCharacter(uint8_t ch) {
  switch (ch) {
    case ascii::esc:
      ansiState.mode = afterEscape;
      break;
    case ascii::tab:
      // Column 80 gives 88, outside the window: the cursor stays.
      moveCursor((cursorColumn() / 8 + 1) * 8, cursorRow());
      break;
    case ascii::ff:
      clearWindow();
      break;
    default:
      writeCharacter(ch);
      break;
  }
}

// True for the bytes that mode 0 shows as glyphs with no other effect.
constexpr bool isPlain(uint8_t ch) {
  return ch != ascii::bel && ch != ascii::bs && ch != ascii::tab &&
         ch != ascii::lf && ch != ascii::ff && ch != ascii::cr &&
         ch != ascii::esc;
}

struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int i = 0; i < 256; i++) plain[i] = isPlain(static_cast<uint8_t>(i));
  }
};
constexpr PlainTable plainTable;

void writePlainRun(const uint8_t* bytes, std::size_t count) {
  const TextScreen& s = localScreen;
  while (count > 0) {
    if (atBottomRightOfFullScreen()) {
      consoleWriteInPlace(*bytes++);
      count--;
      continue;
    }
    std::size_t run = count;
    // On the full screen the run stops short of the bottom-right cell.
    const bool fullScreen = s.windowLeft == 1 && s.windowTop == 1 &&
                            s.windowRight == screenColumns && s.windowBottom == screenRows;
    if (fullScreen) {
      const std::size_t room =
          static_cast<std::size_t>((screenRows - s.cursorY) * screenColumns + screenColumns - s.cursorX);
      if (run > room) run = room;
    }
    consoleWriteGlyphs(bytes, run);
    bytes += run;
    count -= run;
  }
}

}  // namespace

void resetAnsiState() { ansiState = AnsiState{}; }

void ansiWrite(uint8_t ch) {
  switch (ansiState.mode) {
    case afterEscape:
      if (ch == '[') {
        ansiState.mode = inSequence;
        ansiState.parameterLength = 0;
        ansiState.parameters[0] = '\0';
      } else {
        ansiState.mode = normal;
      }
      break;
    case inSequence:
      sequenceCharacter(ch);
      break;
    default:
      normalCharacter(ch);
      break;
  }
}

void ansiWriteBlock(const uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    if (ansiState.mode == normal && plainTable.plain[bytes[i]]) {
      std::size_t end = i + 1;
      while (end < count && plainTable.plain[bytes[end]]) end++;
      writePlainRun(bytes + i, end - i);
      i = end;
    } else {
      ansiWrite(bytes[i++]);
    }
  }
}

int16_t nextAnsiParam() {
  char* text = ansiState.parameters;
  const int length = ansiState.parameterLength;
  int value = 0;
  int i = 0;
  for (; i < length && text[i] != ';'; i++) {
    // Values beyond the 16-bit range stay at its top.
    value = value * 10 + (text[i] - '0');
    if (value > 32767) value = 32767;
  }
  const int consumed = i < length ? i + 1 : length;
  const int rest = length - consumed;
  for (int j = 0; j < rest; j++) text[j] = text[consumed + j];
  text[rest] = '\0';
  ansiState.parameterLength = static_cast<uint8_t>(rest);
  return static_cast<int16_t>(value);
}
