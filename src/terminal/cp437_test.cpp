// SPDX-License-Identifier: MIT
#include "terminal/cp437.h"

#include <gtest/gtest.h>

namespace {

// Checks the CP437 table in both directions and the UTF-8 encoding of its glyphs. The round trip
// starts at 1 because NUL shares its blank with the space, which maps back to 32.
TEST(Cp437, EveryByteButNulRoundTrips) {
  for (int ch = 1; ch < 256; ch++) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(ch))), ch);
  }
  EXPECT_EQ(cp437ToUnicode(0), U' ');
  EXPECT_EQ(unicodeToCp437(U'€'), -1);
}

TEST(Cp437, GlyphsAndTheirUtf8) {
  struct {
    uint8_t byte;
    char32_t codePoint;
    const char* utf8;
  } cases[] = {
      {'A', U'A', "A"},           {0x01, U'☺', "\xe2\x98\xba"}, {0x7F, U'⌂', "\xe2\x8c\x82"},
      {0x82, U'é', "\xc3\xa9"},   {0xB0, U'░', "\xe2\x96\x91"}, {0xDB, U'█', "\xe2\x96\x88"},
      {0xC4, U'─', "\xe2\x94\x80"}, {0xFE, U'■', "\xe2\x96\xa0"}, {0xFF, U'\u00a0', "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(cp437ToUnicode(c.byte), c.codePoint);
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
  }
  // No CP437 glyph here needs four UTF-8 bytes, so appendUtf8 is called directly to reach that
  // length.
  std::string four;
  appendUtf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xf0\x9f\x98\x80");
}

}  // namespace
