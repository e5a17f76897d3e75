// SPDX-License-Identifier: MIT
#pragma once

// Drawing the local 80 x 25 screen on the sysop's terminal: the cells that
// changed since the last drawing, as UTF-8 glyphs with SGR colours. Only the
// drawing is here: the screen model and the ANSI interpreter that fills it
// are in screen/ (text_screen.h, ansi.h).

#include <cstdint>
#include <string>

#include "terminal/screen_view.h"

/// What the sysop's terminal shows, as far as the presenter drew it.
struct TerminalPicture {
  /// The cells last drawn, in the layout of ScreenView::cells.
  uint8_t cells[80 * 25 * 2];
  /// False while the terminal's contents are unknown (at the start, after a
  /// resize): the next drawing clears it and draws every cell.
  bool valid = false;
  /// The attribute the terminal draws with now; -1 when unknown.
  int attribute = -1;
  /// Where the cursor was left, counted from 1; 0 when unknown.
  int cursorColumn = 0;
  int cursorRow = 0;
  /// The terminal's size. With fewer than 25 rows the bottom row (the
  /// status line) stays on the terminal's last row and the mirror above it
  /// loses its top rows; narrower than 80 columns, a one-line notice is
  /// drawn instead of the screen. Whoever changes them clears |valid|.
  int columns = 80;
  int rows = 25;
};

/// The smallest terminal the screen is drawn on.
constexpr int minimumColumns = 80;
constexpr int minimumRows = 2;

/// Appends to |out| the bytes that bring the terminal from |shown| to
/// |view|: every changed cell (every cell, after clearing, when |shown| is
/// not valid), then the cursor to the view's cursor. Appends nothing when
/// nothing changed. |shown| then describes the terminal after those bytes.
/// On a terminal smaller than minimumColumns x minimumRows it draws only
/// the notice that says so, once after each clearing of |valid|.
void drawScreenChanges(TerminalPicture& shown, const ScreenView& view,
                       std::string& out);

/// Appends the SGR sequence that selects PC attribute |attribute|: the
/// foreground 0-15 (8-15 as the bright colours), the background 0-7, and
/// blink for bit 7.
void appendAttributeSgr(std::string& out, uint8_t attribute);
