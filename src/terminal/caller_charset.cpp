// SPDX-License-Identifier: MIT
#include "terminal/caller_charset.h"

#include "terminal/control_chars.h"
#include "terminal/cp437.h"

namespace {


// Translates between the door's CP437 bytes and a UTF-8 terminal, and finds out which of the two
// sets a terminal decodes. Output is converted byte by byte without state, while keys pass through
// a Utf8KeyInput that must be kept between calls. For detection, charsetProbe is sent,
// cursorReportColumn searches the reply, and charsetOfProbeColumn judges the column.
bool sameIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only |text| is folded, so |lower| must already be in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The smallest code point that needs a sequence of |length| bytes.
constexpr char32_t smallestOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};

// Judges the finished character, since lead and continuation bytes can look right one by one: E0
// 80 80 gives 0, below the 0x800 that three bytes require, and ED A0 80 gives the surrogate D800.
int keyOf(char32_t codePoint, uint8_t length) {
  if (codePoint < smallestOfLength[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return -1;
  return unicodeToCp437(codePoint);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool readCallerCharset(std::string_view text, CallerCharset& charset) {
  if (sameIgnoringCase(text, "cp437")) {
    charset = CallerCharset::cp437;
  } else if (sameIgnoringCase(text, "utf8")) {
    charset = CallerCharset::utf8;
  } else if (sameIgnoringCase(text, "auto")) {
    charset = CallerCharset::automatic;
  } else {
    // |charset| keeps its value here.
    return false;
  }
  return true;
}

bool actsOnTerminal(uint8_t ch) {
  switch (ch) {
    case 0:   // NUL
    case 7:   // BEL
    case 8:   // BS
    case 9:   // TAB
    case 10:  // LF
    case 12:  // FF
    case 13:  // CR
    case ascii::esc:
      return true;
    default:
      return false;
  }
}

void appendForUtf8Terminal(const uint8_t* bytes, std::size_t count,
                           std::vector<uint8_t>& out) {
  std::string glyph;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t ch = bytes[i];
    // 0x7F is left out of the printable range and so goes out as its glyph.
    if ((ch >= 0x20 && ch < 0x7F) || actsOnTerminal(ch)) {
      out.push_back(ch);
      continue;
    }
    glyph.clear();
    appendUtf8(glyph, cp437ToUnicode(ch));
    out.insert(out.end(), glyph.begin(), glyph.end());
  }
}

int takeUtf8Key(Utf8KeyInput& input, uint8_t byte) {
  if ((byte & 0xC0) == 0x80) {
    if (input.missing == 0) return -1;  // no character to continue
    // Each continuation byte adds six bits: E2 96 88 goes from 2 to 0x96 to 0x2588, the full
    // block, whose key is 0xDB.
    input.codePoint = input.codePoint << 6 | (byte & 0x3F);
    if (--input.missing > 0) return -1;
    return keyOf(input.codePoint, input.length);
  }
  // Any other byte starts afresh; a character it cut short is dropped.
  input = Utf8KeyInput{};
  // NUL comes back as key 0, so callers must test for a negative result, not for zero.
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    input.codePoint = byte & 0x1F;
    input.length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    input.codePoint = byte & 0x0F;
    input.length = 3;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    input.codePoint = byte & 0x07;
    input.length = 4;
  } else {
    return -1;  // C0, C1 and F5-FF begin nothing
  }
  input.missing = static_cast<uint8_t>(input.length - 1);
  return -1;
}

std::string_view charsetProbe() {
  // U+00E9 in UTF-8: one cell on a UTF-8 terminal, two on an 8-bit one.
  // ESC "[s" and ESC "[u" are the saves the door's yes/no bar relies on.
  return "\x1b[s\r\xC3\xA9\x1b[6n\r  \x1b[u";
}

int cursorReportColumn(std::string_view input, std::size_t& end) {
  // A failed match resumes at the next ESC, so an arrow key ahead of the report is passed over.
  for (std::size_t start = input.find('\x1b'); start != std::string_view::npos;
       start = input.find('\x1b', start + 1)) {
    std::size_t i = start + 1;
    if (i >= input.size() || input[i] != '[') continue;
    ++i;
    if (i < input.size() && input[i] == '?') ++i;
    const std::size_t rowStart = i;
    while (i < input.size() && isDigit(input[i])) ++i;
    if (i == rowStart || i >= input.size() || input[i] != ';') continue;
    ++i;
    int column = 0;
    const std::size_t columnStart = i;
    // Five digits at most keep the number within an int; a sixth fails the test for "R".
    while (i < input.size() && isDigit(input[i]) && i - columnStart < 5) {
      column = column * 10 + (input[i] - '0');
      ++i;
    }
    if (i == columnStart || i >= input.size() || input[i] != 'R') continue;
    end = i + 1;
    return column;
  }
  return -1;
}

CallerCharset charsetOfProbeColumn(int column) {
  // From the first column, one cell leaves the cursor in 2 and two cells leave it in 3.
  return column == 2 ? CallerCharset::utf8 : CallerCharset::cp437;
}
