// SPDX-License-Identifier: MIT
#pragma once

// An independent terminal for tests: libvterm, 80 x 25, fed the bytes the
// caller received, and read back cell by cell as a PC would show them.

#include <cstdint>
#include <string>
#include <string_view>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

/// One cell of the terminal in PC terms.
struct TerminalCell {
  /// The CP437 byte of the cell's glyph; a blank for an empty cell, '?' for
  /// a glyph that CP437 does not have.
  uint8_t character;
  /// The colour shown: foreground 0-15 (bold makes 0-7 bright), background
  /// 0-7 (a bright background shows as its dark form), with reverse video
  /// already applied.
  uint8_t foreground;
  uint8_t background;
  bool blink;
};

struct TestTerminal {
  TestTerminal();
  ~TestTerminal();
  TestTerminal(const TestTerminal&) = delete;
  TestTerminal& operator=(const TestTerminal&) = delete;

  /// Feeds CP437 bytes as the caller's terminal receives them: bytes below
  /// 128 unchanged (controls and escape sequences), the others as the UTF-8
  /// form of their glyph, in blocks of 4 KB. ESC "[s" and ESC "[u" save and
  /// restore the cursor position as on an ANSI-BBS terminal (libvterm alone
  /// reads the first as setting margins); a restore before any save goes to
  /// the top left.
  void feed(std::string_view bytes);
  /// Feeds bytes that are already UTF-8 (what the door draws on the sysop's
  /// terminal) unchanged, in blocks of 4 KB.
  void feedUtf8(std::string_view bytes);

  /// Makes feed() act as a terminal that decodes UTF-8: bytes from 128 on
  /// go to it unchanged, ESC "[s" and ESC "[u" still work as above.
  void decodeUtf8() { utf8 = true; }
  /// What the terminal sent back so far (cursor position reports), taken
  /// out: the caller's side passes it to the door.
  std::string takeAnswers();

  /// The cell at |column|, |row|, counted from 1.
  TerminalCell cell(int column, int row) const;
  uint8_t character(int column, int row) const;
  /// The cell's colours as a PC attribute: foreground | background << 4,
  /// bit 7 for blink.
  uint8_t attribute(int column, int row) const;

  /// Row |row| as CP437 text, trailing blanks removed.
  std::string rowText(int row) const;
  /// The whole screen: the 25 rows as rowText gives them, each ended by LF.
  std::string screenText() const;

  /// The cursor, counted from 1. After a glyph in column 80 the terminal
  /// keeps the cursor there until the next glyph wraps it.
  int cursorColumn() const;
  int cursorRow() const;

  VTerm* vt;
  VTermScreen* screen;
  /// Where ESC "[" has been seen and held back, to catch "s" and "u".
  int escapeState = 0;
  int savedColumn = 1;
  int savedRow = 1;
  bool utf8 = false;
  std::string answers;
};

/// Row |row| of the local screen as CP437 text, trailing blanks removed.
std::string localRowText(int row);
/// The whole local screen, rows as localRowText gives them, each ended by LF.
std::string localScreenText();
