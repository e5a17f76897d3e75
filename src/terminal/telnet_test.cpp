#include "terminal/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string filterAll(const std::string& in, std::size_t chunk) {
  TelnetInput state;
  std::string result;
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    std::size_t count = std::min(chunk, in.size() - at);
    uint8_t out[64];
    std::size_t n = telnetFilterInput(
        state, reinterpret_cast<const uint8_t*>(in.data()) + at, count, out);
    result.append(reinterpret_cast<const char*>(out), n);
  }
  return result;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

TEST(TelnetInput, CommandsAndLineEndsWhole_AndSplitAtEveryByte) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain data", "Yes\r", "Yes\r"},
      {"IAC IAC is one 255", bytes({'a', 255, 255, 'b'}), bytes({'a', 255, 'b'})},
      {"option negotiations", bytes({255, 251, 1, 'x', 255, 253, 3, 255, 252, 34, 255, 254, 24, 'y'}), "xy"},
      {"an option byte of 255 is the option", bytes({255, 253, 255, 'z'}), "z"},
      {"subnegotiation", bytes({255, 250, 24, 0, 'V', 'T', 255, 240, 'k'}), "k"},
      {"IAC IAC inside a subnegotiation", bytes({255, 250, 31, 255, 255, 0, 80, 255, 240, 'k'}), "k"},
      {"two-byte commands", bytes({'a', 255, 241, 255, 246, 255, 249, 'b'}), "ab"},
      {"CR NUL", bytes({'a', 13, 0, 'b'}), "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"LF alone and NUL alone stay", bytes({10, 0, 'a'}), bytes({10, 0, 'a'})},
      {"CR then a command then LF", bytes({13, 255, 241, 10}), "\r"},
      {"CR then IAC IAC", bytes({13, 255, 255, 10}), bytes({13, 255, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterAll(c.in, 64), c.out);
    EXPECT_EQ(filterAll(c.in, 1), c.out);
  }
}

TEST(TelnetOutput, DoublesEvery255AndNothingElse) {
  std::string in = bytes({'a', 255, 0, 13, 10, 254, 255, 255});
  std::vector<uint8_t> out;
  telnetEscapeOutput(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            bytes({'a', 255, 255, 0, 13, 10, 254, 255, 255, 255, 255}));
}

}  // namespace
