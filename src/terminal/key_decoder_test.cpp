// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes every key of |input| the way the console does once no more bytes
// are coming, and returns the PC keys in order.
std::vector<int> decodeAll(const std::string& input) {
  std::vector<int> keys;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
  std::size_t at = 0;
  while (at < input.size()) {
    // With |complete| true an unfinished start is settled at once: "\x1b[" gives 0, 26 and a
    // single "\x1b" gives 27.
    DecodedKey key = decodeKey(bytes + at, input.size() - at, true);
    // A key of zero bytes would leave |at| where it is and the loop would not end, so the failure
    // is recorded and the keys found so far are returned.
    if (key.consumed == 0) {
      ADD_FAILURE() << "complete input left undecoded";
      break;
    }
    // A dropped sequence has count 0 and adds nothing here, yet |at| still moves past its bytes,
    // so "\x1b[99~x" leaves just 'x'.
    for (int i = 0; i < key.count; i++) keys.push_back(key.keys[i]);
    at += key.consumed;
  }
  return keys;
}

// |bytes| is a std::string because a case may hold a NUL; that case passes its length, as the
// literal alone would end at the NUL.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// Literals such as "\x1b" "c" are split because a hex escape takes in the hex digits that follow
// it; the 'h' in "\x1bh" ends the escape by itself. In |keys|, {0, 72} is one extended key while
// {27, 27} is two characters.
TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  const KeyCase cases[] = {
      {"plain letter", "a", {'a'}},
      {"enter", "\r", {13}},
      {"backspace 127", "\x7f", {8}},
      {"backspace 8", "\b", {8}},
      {"up", "\x1b[A", {0, 72}},
      {"down", "\x1b[B", {0, 80}},
      {"right", "\x1b[C", {0, 77}},
      {"left", "\x1b[D", {0, 75}},
      {"up, application mode", "\x1bOA", {0, 72}},
      {"ctrl-up reads as up", "\x1b[1;5A", {0, 72}},
      {"home CSI H", "\x1b[H", {0, 71}},
      {"end CSI F", "\x1b[F", {0, 79}},
      {"home 1~", "\x1b[1~", {0, 71}},
      {"end 4~", "\x1b[4~", {0, 79}},
      {"home 7~", "\x1b[7~", {0, 71}},
      {"end 8~", "\x1b[8~", {0, 79}},
      {"home SS3", "\x1bOH", {0, 71}},
      {"end SS3", "\x1bOF", {0, 79}},
      {"delete", "\x1b[3~", {0, 83}},
      {"insert", "\x1b[2~", {0, 82}},
      {"page up", "\x1b[5~", {0, 73}},
      {"page down", "\x1b[6~", {0, 81}},
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F4 SS3", "\x1bOS", {0, 62}},
      {"F1 11~", "\x1b[11~", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F1 Linux console", "\x1b[[A", {0, 59}},
      {"F5 Linux console", "\x1b[[E", {0, 63}},
      {"alt-c", "\x1b" "c", {0, 46}},
      {"alt-C with shift", "\x1b" "C", {0, 46}},
      {"alt-h", "\x1bh", {0, 35}},
      {"alt-k", "\x1bk", {0, 37}},
      {"alt-z", "\x1bz", {0, 44}},
      {"alt-q", "\x1bq", {0, 16}},
      {"alt-m", "\x1bm", {0, 50}},
      {"alt-1", "\x1b" "1", {0, 120}},
      {"alt-0", "\x1b" "0", {0, 129}},
      {"alt-backspace", "\x1b\x7f", {0, 14}},
      {"lone escape", "\x1b", {27}},
      {"escape escape", "\x1b\x1b", {27, 27}},
      {"escape then enter", "\x1b\r", {27, 13}},
      {"unknown CSI dropped", "\x1b[99~x", {'x'}},
      {"mouse-like CSI dropped", "\x1b[<0;1;1Mx", {'x'}},
      {"NUL dropped", std::string("\0a", 2), {'a'}},
      {"keys in a row", "\x1b[Aab\x1b[3~", {0, 72, 'a', 'b', 0, 83}},
      {"CSI cut by a control byte", "\x1b[1\r", {13}},
      {"utf-8 a-umlaut", "\xc3\xa4", {132}},
      {"utf-8 box corner", "\xe2\x95\x94", {201}},
      {"utf-8 without a CP437 glyph dropped", "\xe2\x82\xacx", {'x'}},
      {"stray continuation byte dropped", "\xa4x", {'x'}},
      {"unfinished CSI, nothing follows", "\x1b[", {0, 26}},
      {"unfinished SS3, nothing follows", "\x1bO", {0, 24}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.name;
  }
}

// These starts must be held back while more bytes may come, though "\x1b" and "\x1b[" do give keys
// once |complete| is true. The last one is two bytes of a three-byte UTF-8 character.
TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  const std::string starts[] = {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO",
                                "\x1b[[", "\xe2\x95"};
  for (const std::string& start : starts) {
    DecodedKey key = decodeKey(reinterpret_cast<const uint8_t*>(start.data()),
                               start.size(), false);
    EXPECT_EQ(key.consumed, 0u) << "start of length " << start.size();
  }
}

// Scan codes run on without a gap along a keyboard row, so a letter's code is its row's first code
// plus its place: C is third in the bottom row, 44 + 2 = 46. |rows| and |firstScan| must keep the
// same order.
TEST(KeyDecoder, EveryLetterHasItsPcAltScanCode) {
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int firstScan[] = {16, 30, 44};
  for (int row = 0; row < 3; row++) {
    for (int i = 0; rows[row][i] != '\0'; i++) {
      EXPECT_EQ(altScanCode(static_cast<uint8_t>(rows[row][i])), firstScan[row] + i)
          << rows[row][i];
    }
  }
  EXPECT_EQ(altScanCode('!'), 0);
}

}  // namespace
