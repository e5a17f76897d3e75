// SPDX-License-Identifier: MIT
#pragma once

// Telnet on the caller's socket: the door offers character mode at open
// (it echoes, no go-ahead, 8-bit both ways) and answers the caller's option
// requests by the rule that keeps negotiation from looping: a request for a
// state already in effect gets no answer, an option the door does not
// support is refused once. Commands and negotiations are taken out of the
// caller's input, and a 255 byte for the caller is doubled.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Where an option stands between the door and the caller's client.
enum class TelnetOptionState : uint8_t { no, yes, wantYes };

/// A subnegotiation (IAC SB ... IAC SE) longer than this is dropped; what
/// follows is data.
constexpr std::size_t telnetMaxSubnegotiation = 512;
/// A subnegotiation whose end has not come this long after its start is
/// dropped; the bytes that arrive later are data.
constexpr int64_t telnetSubnegotiationMs = 2000;

/// Where the input filter stands between two reads, so that a command or a
/// CR pair split across reads is still recognised, and what was negotiated.
struct TelnetInput {
  uint8_t state = 0;     // one of the filter's states; 0 is plain data
  uint8_t verb = 0;      // WILL, WONT, DO or DONT awaiting its option
  bool afterCr = false;  // the last data byte was CR
  /// Answer the caller's option requests (off when the BBS negotiated).
  bool negotiate = false;
  std::size_t subnegotiationBytes = 0;
  int64_t subnegotiationStartMs = 0;
  /// The door's side of ECHO, SUPPRESS-GO-AHEAD and BINARY, and the
  /// caller's side of SUPPRESS-GO-AHEAD and BINARY, by option number.
  TelnetOptionState local[4] = {};
  TelnetOptionState remote[4] = {};
  /// Options refused already, one bit each: requests to the door, offers
  /// from the caller.
  uint8_t refusedLocal[32] = {};
  uint8_t refusedRemote[32] = {};
};

/// Starts negotiation: |input| answers from now on, and the door's offers
/// (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, WILL BINARY,
/// DO BINARY) are appended to |out|.
void telnetOffer(TelnetInput& input, std::vector<uint8_t>& out);

/// Filters |count| bytes from the caller, received at |nowMs| on a
/// monotonic clock, into |out|, which has room for |count| bytes. IAC IAC
/// gives one 255; WILL, WONT, DO and DONT with their option, SB ... IAC SE
/// (within its bounds of size and time) and the two-byte commands are
/// dropped; a NUL or LF right after a CR is dropped. Answers to the
/// caller's requests are appended to |replies| while negotiating. Returns
/// the number of bytes written to |out|.
std::size_t telnetFilterInput(TelnetInput& input, const uint8_t* bytes,
                              std::size_t count, uint8_t* out, int64_t nowMs,
                              std::vector<uint8_t>& replies);

/// Answers for the caller that wait for room on the line: at most one per
/// option and side, the last one given, so that a caller who keeps changing
/// an option without reading cannot make them grow. They keep the order in
/// which their options were first answered.
struct TelnetAnswers {
  /// IAC, verb, option: three bytes each.
  std::vector<uint8_t> commands;
  /// For each side (0: the door's, WILL and WONT; 1: the caller's, DO and
  /// DONT) and option, 1 + the index of its command; 0 for none.
  uint16_t slot[2][256] = {};
};

/// Adds the answers of |replies| (as telnetFilterInput gives them) to
/// |answers|, each in place of one waiting for the same option and side.
void telnetQueueAnswers(TelnetAnswers& answers,
                        const std::vector<uint8_t>& replies);

/// Appends the waiting answers to |out| and empties |answers|.
void telnetTakeAnswers(TelnetAnswers& answers, std::vector<uint8_t>& out);

/// Appends |bytes| to |out| with every 255 doubled.
void telnetEscapeOutput(const uint8_t* bytes, std::size_t count,
                        std::vector<uint8_t>& out);
