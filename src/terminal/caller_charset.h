// SPDX-License-Identifier: MIT
#pragma once

// The character set of the caller's terminal. The door's texts are CP437
// bytes; a terminal that decodes UTF-8 gets each glyph byte as its Unicode
// character and sends its own keys as UTF-8, which come back as CP437. The
// glyphs are those of cp437.h, the table the sysop's terminal is drawn with.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class CallerCharset {
  cp437,      // bytes as they are, both ways
  utf8,       // glyphs as UTF-8 out, UTF-8 keys in
  automatic,  // asked of the terminal when the line opens
};

/// Reads the value of --charset=: "cp437", "utf8" or "auto", in any case.
/// False for anything else.
bool readCallerCharset(std::string_view text, CallerCharset& charset);

/// True for the bytes that act on a terminal rather than show a glyph: NUL,
/// BEL, BS, TAB, LF, FF, CR and ESC, as the local screen treats them. They
/// and the printable ASCII bytes go to a UTF-8 terminal unchanged, so escape
/// sequences and their parameters pass as they are.
bool actsOnTerminal(uint8_t ch);

/// Appends |count| CP437 bytes to |out| as a UTF-8 terminal must receive
/// them: controls and printable ASCII unchanged, every other byte as the
/// UTF-8 form of its glyph.
void appendForUtf8Terminal(const uint8_t* bytes, std::size_t count,
                           std::vector<uint8_t>& out);

/// Where a UTF-8 character from the caller stands between bytes.
struct Utf8KeyInput {
  char32_t codePoint = 0;
  /// Continuation bytes still to come, and how many the character has.
  uint8_t missing = 0;
  uint8_t length = 0;
};

/// Takes one byte from a UTF-8 caller. Returns the key: an ASCII byte as it
/// is, or the CP437 byte of the character that this byte completes (the
/// symbol of one of the bytes 1-31 gives that byte, as the door shows it).
/// Returns -1 while a character is incomplete, and for what gives no key: a
/// character CP437 lacks, a malformed or overlong sequence, or one that
/// another byte cut short (the part already taken is dropped and that byte
/// counts on its own).
int takeUtf8Key(Utf8KeyInput& input, uint8_t byte);

/// What the door sends once at the opening of the line to learn whether the
/// terminal decodes UTF-8: the cursor saved and put in the first column, a
/// two-byte UTF-8 character, a cursor position request, the probe's cells
/// blanked again and the cursor restored.
std::string_view charsetProbe();

/// The column of the first whole cursor position report (ESC "[" row ";"
/// column "R", a "?" allowed after the "[") in |input|, or -1 when it holds
/// none yet. |end| becomes the offset just after the report.
int cursorReportColumn(std::string_view input, std::size_t& end);

/// The character set a terminal decodes, from the column its cursor stood
/// in after the probe (-1 for no answer): UTF-8 when the probe's character
/// took one cell, CP437 otherwise.
CallerCharset charsetOfProbeColumn(int column);
