// SPDX-License-Identifier: MIT
#pragma once

// Code page 437, the PC's character set: every text byte of the door is a
// CP437 byte. These turn CP437 into Unicode where text meets a terminal.

#include <cstdint>
#include <string>
#include <string_view>

/// The Unicode code point of the glyph that a PC shows for CP437 byte |ch|.
/// Bytes 1-31 and 127 are their graphic symbols; byte 0 shows as a blank.
char32_t cp437ToUnicode(uint8_t ch);

/// The CP437 byte whose glyph is |codePoint|, or -1 when CP437 has none.
int unicodeToCp437(char32_t codePoint);

/// Appends the UTF-8 encoding of |codePoint| to |out|.
void appendUtf8(std::string& out, char32_t codePoint);

/// Every byte of |text| as the UTF-8 form of its glyph.
std::string cp437ToUtf8(std::string_view text);

/// |text| with every control byte (0-31 and 127) as '?': outside text that
/// is shown on a terminal or written as one line of a log or the system log
/// can then neither move a cursor nor start a line of its own.
std::string withVisibleControls(std::string_view text);
