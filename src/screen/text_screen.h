// SPDX-License-Identifier: MIT
#pragma once

// The local console: an 80 x 25 colour text screen as a PC shows it. Cells
// of (CP437 character, attribute), a cursor, a window, wrap and scroll. The
// platform only draws these cells on the sysop's terminal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

struct TextScreen {
  /// Screen memory: two bytes per cell, character then attribute, row-major;
  /// the cell of column c, row r is at (r - 1) * 160 + (c - 1) * 2.
  uint8_t memory[screenColumns * screenRows * 2];
  /// The window, absolute and counted from 1.
  int windowLeft;
  int windowTop;
  int windowRight;
  int windowBottom;
  /// The cursor, absolute and counted from 1.
  int cursorX;
  int cursorY;
};

extern TextScreen localScreen;

/// The local console's current attribute: foreground in bits 0-3, background
/// in bits 4-6, blink in bit 7.
extern uint8_t textAttr;

/// Blank screen (attribute 7), whole-screen window, cursor at the top left,
/// textAttr 7. Attaches the screen to the platform for drawing.
void resetLocalScreen();

/// Writes one character at the cursor with textAttr and advances: BEL beeps,
/// BS moves left (not past the window's edge), CR to the left edge, LF one row
/// down; wraps at the window's right edge and scrolls at its bottom. Every
/// other byte is shown as its glyph. Writing the window's last column wraps
/// at once: the cursor is then at the left edge of the next row.
void consoleWrite(uint8_t ch);
void consoleWriteText(std::string_view text);

/// The same as consoleWrite for each byte, for bytes that are all glyphs
/// (none of BEL, BS, LF, CR); writes a row's worth at a time.
void consoleWriteGlyphs(const uint8_t* bytes, std::size_t count);

/// Shows glyph |ch| at the cursor with textAttr without advancing, wrapping
/// or scrolling. The ANSI interpreter writes the bottom-right cell of the
/// full screen this way.
void consoleWriteInPlace(uint8_t ch);

/// Cursor position relative to the window's top left, counted from 1.
int cursorColumn();
int cursorRow();

/// Moves the cursor within the window; a target outside it is ignored.
void moveCursor(int column, int row);

/// Sets the window (absolute columns and rows) and puts the cursor at its
/// top left. Positions outside the screen are ignored.
void setWindow(int left, int top, int right, int bottom);

/// Fills the window with blanks in textAttr; cursor to its top left.
void clearWindow();

/// Blanks from the cursor to the window's right edge in textAttr; the cursor
/// stays. (Named apart from the door's clearToEndOfLine, which also clears
/// the caller's line.)
void consoleClearToEndOfLine();

/// The cell at absolute column and row.
uint8_t cellCharacter(int column, int row);
uint8_t cellAttribute(int column, int row);

/// Reads a line at the local keyboard with echo; Backspace erases, Enter ends.
void readLocalLine(std::string& line, std::size_t maxLength = 255);
