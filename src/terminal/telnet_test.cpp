// SPDX-License-Identifier: MIT
#include "terminal/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the input filter, the negotiation, the answer queue and the doubling of output by
// comparing byte strings. filterAll feeds its input in pieces through one TelnetInput and joins
// the results, so a case run with different piece sizes shows whether the state survives between
// calls; |chunk| must be 1 to 64, as a piece is filtered into a 64-byte buffer. Negotiation keeps
// one filter across feed calls and returns data and answers apart, so its tests are conversations
// in which the order of steps matters.
std::string filterAll(const std::string& in, std::size_t chunk) {
  TelnetInput state;
  std::string result;
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    std::size_t count = std::min(chunk, in.size() - at);
    uint8_t out[64];
    std::vector<uint8_t> replies;
    std::size_t n = telnetFilterInput(
        state, reinterpret_cast<const uint8_t*>(in.data()) + at, count, out, 0,
        replies);
    result.append(reinterpret_cast<const char*>(out), n);
  }
  return result;
}

// Takes ints so that codes above 127 need no cast at the call. Zeros are kept, where a C string
// would end at the first.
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
    // 64 is more than the length of any case, so the whole input goes in one call. The single-byte
    // run below puts a call boundary inside each command and CR pair.
    EXPECT_EQ(filterAll(c.in, 64), c.out);
    EXPECT_EQ(filterAll(c.in, 1), c.out);
  }
}

// One negotiating filter; each step feeds the caller's bytes at a time and
// returns (data, answers).
struct Negotiation {
  TelnetInput input;
  std::string offers;
  explicit Negotiation(bool offer = true) {
    if (!offer) return;
    std::vector<uint8_t> out;
    telnetOffer(input, out);
    offers.assign(out.begin(), out.end());
  }
  std::pair<std::string, std::string> feed(const std::string& in,
                                           int64_t nowMs = 0) {
    // The extra byte keeps the buffer from being empty when |in| is.
    std::vector<uint8_t> out(in.size() + 1), replies;
    std::size_t n = telnetFilterInput(
        input, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
        out.data(), nowMs, replies);
    return {std::string(out.begin(), out.begin() + long(n)),
            std::string(replies.begin(), replies.end())};
  }
};

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254;

TEST(TelnetNegotiation, OffersCharacterModeAndAnswersWithoutLooping) {
  Negotiation n;
  EXPECT_EQ(n.offers, bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL,
                             0, IAC, DO, 0}));
  const struct {
    const char* what;
    std::string from;
    std::string answer;
  } steps[] = {
      // A client agreeing to what the door asked gets no answer.
      {"agreements", bytes({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 0,
                            IAC, WILL, 0}), ""},
      {"a state already in effect", bytes({IAC, DO, 1, IAC, WILL, 3}), ""},
      {"unsupported, refused", bytes({IAC, WILL, 31, IAC, DO, 24}),
       bytes({IAC, DONT, 31, IAC, WONT, 24})},
      {"unsupported, asked again", bytes({IAC, WILL, 31, IAC, DO, 24}), ""},
      {"the client's echo is refused", bytes({IAC, WILL, 1}),
       bytes({IAC, DONT, 1})},
      {"echo switched off", bytes({IAC, DONT, 1}), bytes({IAC, WONT, 1})},
      {"switched off again", bytes({IAC, DONT, 1}), ""},
      {"echo asked for anew", bytes({IAC, DO, 1, 'Y'}), bytes({IAC, WILL, 1})},
      {"binary withdrawn", bytes({IAC, WONT, 0}), bytes({IAC, DONT, 0})},
  };
  // The steps share |n|, so each starts from the option states the one before left: with echo off,
  // a second DONT 1 is silent, and the DO 1 after it is answered with WILL 1 again.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(n.feed(step.from).second, step.answer);
  }
}

TEST(TelnetNegotiation, ARefusedOfferAndQuietModeGetNoAnswer) {
  Negotiation refused;
  // The client refuses echo: the door's request ends there.
  EXPECT_EQ(refused.feed(bytes({IAC, DONT, 1, IAC, WONT, 3})).second, "");
  // The first round moved both options from wantYes to no, so the repeat asks for the state in
  // effect.
  EXPECT_EQ(refused.feed(bytes({IAC, DONT, 1, IAC, WONT, 3})).second, "");

  Negotiation quiet(false);
  // DO 1 names a supported option and still gets no answer, as |negotiate| is off; the commands
  // leave the data all the same.
  EXPECT_EQ(quiet.feed(bytes({IAC, DO, 24, IAC, WILL, 31, IAC, DO, 1, 'k'})),
            std::make_pair(std::string("k"), std::string()));
}

TEST(TelnetNegotiation, SubnegotiationWithoutItsEndIsBoundedBySizeAndTime) {
  Negotiation bySize;
  // The option byte 24 is the first of the 512 bytes dropped, so 511 letters go with it and 1000 -
  // 511 = 489 come out before the Y.
  auto result = bySize.feed(bytes({IAC, 250, 24}) + std::string(1000, 'a') + "Y");
  EXPECT_EQ(result.first,
            std::string(1000 - (telnetMaxSubnegotiation - 1), 'a') + "Y");

  Negotiation byTime;
  EXPECT_EQ(byTime.feed(bytes({IAC, 250, 24, 1}), 5000).first, "");
  // The limit takes effect when exactly 2000 ms have passed: x at 6999 is swallowed, Y at 7000 is
  // data.
  EXPECT_EQ(byTime.feed("x", 5000 + telnetSubnegotiationMs - 1).first, "");
  EXPECT_EQ(byTime.feed("Y", 5000 + telnetSubnegotiationMs).first, "Y");
  // A whole one later is still taken out.
  EXPECT_EQ(byTime.feed(bytes({IAC, 250, 31, 0, 80, 0, 25, IAC, 240, 'N'}),
                        9000).first,
            "N");
}

TEST(TelnetAnswers, OnePerOptionAndSideInTheOrderFirstAnswered) {
  TelnetAnswers answers;
  std::vector<uint8_t> out;
  auto queue = [&](const std::string& replies) {
    telnetQueueAnswers(answers, std::vector<uint8_t>(replies.begin(), replies.end()));
  };
  // The door's ECHO toggled, the caller's BINARY refused, ECHO again, and
  // the caller's ECHO (the other side of the same option).
  queue(bytes({IAC, WILL, 1, IAC, WONT, 1, IAC, DONT, 0}));
  // WILL 1 and WONT 1 rewrite the verb of the first command, while DONT 1 belongs to the other
  // side and is appended as the third. Of six answers three remain.
  queue(bytes({IAC, WILL, 1, IAC, DONT, 1, IAC, WONT, 1}));
  telnetTakeAnswers(answers, out);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            bytes({IAC, WONT, 1, IAC, DONT, 0, IAC, DONT, 1}));
  // Taken answers are gone; the next come afresh.
  out.clear();
  queue(bytes({IAC, DO, 3}));
  telnetTakeAnswers(answers, out);
  EXPECT_EQ(std::string(out.begin(), out.end()), bytes({IAC, DO, 3}));
}

TEST(TelnetOutput, DoublesEvery255AndNothingElse) {
  // 254 lies next to IAC and must pass singly; the two 255s at the end are doubled one by one and
  // give four.
  std::string in = bytes({'a', 255, 0, 13, 10, 254, 255, 255});
  std::vector<uint8_t> out;
  telnetEscapeOutput(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            bytes({'a', 255, 255, 0, 13, 10, 254, 255, 255, 255, 255}));
}

}  // namespace
