// SPDX-License-Identifier: MIT
#include "terminal/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/cp437.h"

namespace {

// Checks the conversion in both directions, the reading of cursor reports and the charset option.
// Small helpers turn the byte-wise functions into string functions: this one collects what a UTF-8
// terminal would receive, and keysOf collects the keys that come back. Most tests then run a table
// of inputs and expected results through them.
std::string forUtf8Terminal(std::string_view bytes) {
  std::vector<uint8_t> out;
  appendForUtf8Terminal(reinterpret_cast<const uint8_t*>(bytes.data()),
                        bytes.size(), out);
  return std::string(out.begin(), out.end());
}

// The keys a UTF-8 caller's |bytes| give, through one decoder.
std::string keysOf(std::string_view bytes, Utf8KeyInput& input) {
  std::string keys;
  for (char c : bytes) {
    const int key = takeUtf8Key(input, static_cast<uint8_t>(c));
    // Key 0 is a real key, so only negative results are skipped.
    if (key >= 0) keys.push_back(static_cast<char>(key));
  }
  return keys;
}

// Starts with a fresh decoder, so a character left unfinished at the end of |bytes| gives nothing.
std::string keysOf(std::string_view bytes) {
  Utf8KeyInput input;
  return keysOf(bytes, input);
}

TEST(CallerCharset, EveryByteComesBackFromAUtf8Terminal) {
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE(ch);
    const std::string byte(1, static_cast<char>(ch));
    const std::string sent = forUtf8Terminal(byte);
    // NUL is among the bytes sent unchanged. Sent as its glyph it would be a blank and come back
    // as 32.
    if ((ch >= 0x20 && ch < 0x7F) || actsOnTerminal(uint8_t(ch))) {
      EXPECT_EQ(sent, byte);
    } else {
      EXPECT_EQ(sent, cp437ToUtf8(byte));
    }
    // Control bytes such as 1 make the trip as symbols: the smiley's three UTF-8 bytes must give
    // the single key 1.
    EXPECT_EQ(keysOf(sent), byte);
  }
}

TEST(CallerCharset, ControlsAndSequencesPassGlyphsBecomeUtf8) {
  const struct {
    std::string door;
    std::string terminal;
  } cases[] = {
      {"\x1b[1;33;44m\xC9\xCD\xBB\x1b[0m", "\x1b[1;33;44m╔═╗\x1b[0m"},
      {"\x1b[2J\x1b[H\x1b[s\x1b[10;40H\x1b[u\x1b[K", "\x1b[2J\x1b[H\x1b[s\x1b[10;40H\x1b[u\x1b[K"},
      {std::string("\r\n\b \b\a\t\f\0", 9), std::string("\r\n\b \b\a\t\f\0", 9)},
      {"|15 a\xDB\x01\x7F\xFF", "|15 a█☺⌂\u00a0"},
      {"+++ATH0\r", "+++ATH0\r"},
  };
  // The row with a NUL in it passes its length of 9, as the string would otherwise end there.
  for (const auto& c : cases) EXPECT_EQ(forUtf8Terminal(c.door), c.terminal);
}

TEST(CallerCharset, Utf8KeysBecomeCp437OrNothing) {
  const struct {
    const char* typed;
    std::string keys;
  } cases[] = {
      {"abc\x1b[A\r\x7f", "abc\x1b[A\r\x7f"},
      {"é█½", "\x82\xDB\xAB"},
      {"€😀", ""},                         // not in CP437
      {"\xC3(\xE2\x96x", "(x"},            // cut short by another byte
      {"\x80\xBF", ""},                    // continuations alone
      {"\xC0\x80\xC1\xBF\xE0\x80\x80", ""},  // overlong
      {"\xED\xA0\x80\xF5\x80\x80\x80\xFF", ""},  // surrogate, beyond Unicode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(keysOf(c.typed), c.keys);
  }
}

TEST(CallerCharset, CharacterSplitBetweenReadsGivesOneKey) {
  // One decoder serves the three calls, as it must when a character is spread over several reads:
  // E2, 96 and 88 together make the full block, 0xDB, and the "!" after it is a key of its own.
  Utf8KeyInput input;
  EXPECT_EQ(keysOf("\xE2", input), "");
  EXPECT_EQ(keysOf("\x96", input), "");
  EXPECT_EQ(keysOf("\x88!", input), "\xDB!");
}

TEST(CallerCharset, CursorReportsAndWhatTheyMean) {
  const struct {
    std::string input;
    int column;
    std::size_t end;
  } cases[] = {
      {"\x1b[5;2R", 2, 6},
      {"x\x1b[12;3Ry", 3, 8},
      {"\x1b[?24;2R", 2, 8},
      {"\x1b[A\x1b[1;2R", 2, 9},
      {"\x1b[5;2", -1, 0},
      {"\x1b[;2R\x1b[5R\x1b[5;R", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Rows without a whole report expect 0 because |end| is left as it was. In the first row "R"
    // stands at offset 5, so |end| becomes 6.
    std::size_t end = 0;
    EXPECT_EQ(cursorReportColumn(c.input, end), c.column);
    EXPECT_EQ(end, c.end);
  }
  EXPECT_EQ(charsetOfProbeColumn(2), CallerCharset::utf8);
  // No answer, a cursor that did not move, and a character that took two cells.
  for (int column : {-1, 1, 3}) {
    EXPECT_EQ(charsetOfProbeColumn(column), CallerCharset::cp437) << column;
  }
}

TEST(CallerCharset, OptionValues) {
  const struct {
    const char* text;
    bool known;
    CallerCharset charset;
  } cases[] = {
      {"cp437", true, CallerCharset::cp437},
      {"UTF8", true, CallerCharset::utf8},
      {"Auto", true, CallerCharset::automatic},
      {"utf-8", false, CallerCharset::cp437},
      {"", false, CallerCharset::cp437},
  };
  for (const auto& c : cases) {
    // Set beforehand, since a refused text must leave it unchanged.
    CallerCharset charset = CallerCharset::cp437;
    EXPECT_EQ(readCallerCharset(c.text, charset), c.known) << c.text;
    EXPECT_EQ(charset, c.charset) << c.text;
  }
}

}  // namespace
