// SPDX-License-Identifier: MIT
#include "terminal/telnet.h"

namespace {

// Separates Telnet commands from data on the caller's connection, in both directions.
// telnetFilterInput runs a state machine over the bytes, with its position kept in TelnetInput
// between calls, and hands option requests to negotiate, which updates the option's state and
// appends a three-byte reply when one is due. telnetOffer turns those replies on; until it is
// called, requests are stripped silently. Replies that must wait go through telnetQueueAnswers,
// which merges them per option and side, until telnetTakeAnswers moves them out.
// telnetEscapeOutput uses none of this state.
constexpr uint8_t se = 240;
constexpr uint8_t sb = 250;
constexpr uint8_t will = 251;
constexpr uint8_t wont = 252;
constexpr uint8_t doOption = 253;
constexpr uint8_t dont = 254;
constexpr uint8_t iac = 255;

// These numbers index |local| and |remote|, which have four entries, so supporting an option above
// 3 needs larger arrays.
constexpr uint8_t binary = 0;
constexpr uint8_t echo = 1;
constexpr uint8_t suppressGoAhead = 3;

enum State : uint8_t {
  data = 0,
  command,       // after IAC
  option,        // after WILL, WONT, DO or DONT: the option byte follows
  subnegotiation,
  subnegotiationIac,
};

bool supportedLocally(uint8_t option) {
  return option == echo || option == suppressGoAhead || option == binary;
}

bool supportedRemotely(uint8_t option) {
  return option == suppressGoAhead || option == binary;
}

void sendCommand(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
  out.push_back(iac);
  out.push_back(verb);
  out.push_back(option);
}

// An option the door does not support is refused the first time only, so a
// client that keeps asking cannot start a loop.
void refuseOnce(uint8_t* refused, uint8_t option, uint8_t verb,
                std::vector<uint8_t>& replies) {
  // Option 31 is bit 7 of byte 3; 32 bytes give each of the 256 options its own bit.
  uint8_t bit = uint8_t(1u << (option & 7));
  if (refused[option >> 3] & bit) return;
  refused[option >> 3] |= bit;
  sendCommand(replies, verb, option);
}

// The caller asks the door to enable (DO) or disable (DONT) |option|.
void requestToDoor(TelnetInput& input, bool enable, uint8_t option,
                   std::vector<uint8_t>& replies) {
  // This test must come before |input.local| is indexed, as the caller can name any option from 0
  // to 255. A DONT for an unsupported option asks for what already holds, so it gets no reply.
  if (!supportedLocally(option)) {
    if (enable) refuseOnce(input.refusedLocal, option, wont, replies);
    return;
  }
  TelnetOptionState& state = input.local[option];
  if (enable) {
    // In wantYes a DO is the caller's agreement to the WILL already sent, so the state becomes yes
    // with no reply.
    if (state == TelnetOptionState::no) sendCommand(replies, will, option);
    state = TelnetOptionState::yes;
  } else {
    // A DONT in wantYes turns down the door's own offer and ends it unanswered; WONT confirms the
    // change only when the option was in effect.
    if (state == TelnetOptionState::yes) sendCommand(replies, wont, option);
    state = TelnetOptionState::no;
  }
}

// The caller offers (WILL) or withdraws (WONT) |option| on its side.
void offerFromCaller(TelnetInput& input, bool enable, uint8_t option,
                     std::vector<uint8_t>& replies) {
  if (!supportedRemotely(option)) {
    if (enable) refuseOnce(input.refusedRemote, option, dont, replies);
    return;
  }
  TelnetOptionState& state = input.remote[option];
  if (enable) {
    if (state == TelnetOptionState::no) sendCommand(replies, doOption, option);
    state = TelnetOptionState::yes;
  } else {
    if (state == TelnetOptionState::yes) sendCommand(replies, dont, option);
    state = TelnetOptionState::no;
  }
}

void negotiate(TelnetInput& input, uint8_t verb, uint8_t option,
               std::vector<uint8_t>& replies) {
  if (!input.negotiate) return;
  switch (verb) {
    case doOption: requestToDoor(input, true, option, replies); break;
    case dont: requestToDoor(input, false, option, replies); break;
    case will: offerFromCaller(input, true, option, replies); break;
    case wont: offerFromCaller(input, false, option, replies); break;
    default: break;
  }
}

}  // namespace

void telnetOffer(TelnetInput& input, std::vector<uint8_t>& out) {
  input.negotiate = true;
  for (uint8_t option : {echo, suppressGoAhead, binary}) {
    input.local[option] = TelnetOptionState::wantYes;
    sendCommand(out, will, option);
    if (supportedRemotely(option)) {
      input.remote[option] = TelnetOptionState::wantYes;
      sendCommand(out, doOption, option);
    }
  }
}

std::size_t telnetFilterInput(TelnetInput& input, const uint8_t* bytes,
                              std::size_t count, uint8_t* out, int64_t nowMs,
                              std::vector<uint8_t>& replies) {
  // A subnegotiation whose end never came does not swallow the keys typed
  // after it.
  bool inSubnegotiation =
      input.state == subnegotiation || input.state == subnegotiationIac;
  // Time is tested once per call, so a late chunk is read as data from its first byte. A
  // subnegotiation begun at 5000 still holds at 6999 and is given up at 7000.
  if (inSubnegotiation &&
      nowMs - input.subnegotiationStartMs >= telnetSubnegotiationMs)
    input.state = data;

  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    bool isData = false;
    switch (input.state) {
      case data:
        if (b == iac) input.state = command;
        else isData = true;
        break;
      case command:
        if (b == iac) {
          isData = true;  // IAC IAC: a 255 in the data
          input.state = data;
        } else if (b == sb) {
          input.state = subnegotiation;
          input.subnegotiationBytes = 0;
          input.subnegotiationStartMs = nowMs;
        } else if (b >= will && b <= dont) {
          input.verb = b;
          input.state = option;
        } else {
          input.state = data;  // NOP, GA, AYT, BRK ...: nothing to pass on
        }
        break;
      case option:
        negotiate(input, input.verb, b, replies);
        input.state = data;
        break;
      case subnegotiation:
      case subnegotiationIac:
        if (input.state == subnegotiationIac) {
          // IAC SE ends it; IAC IAC is a 255 inside it.
          input.state = b == se ? data : subnegotiation;
        } else if (b == iac) {
          input.state = subnegotiationIac;
        }
        // IAC bytes inside count too, and the byte that reaches 512 is itself dropped. The closing
        // SE has already set the state to data, so it is not counted.
        if (input.state != data &&
            ++input.subnegotiationBytes >= telnetMaxSubnegotiation)
          input.state = data;
        break;
    }
    if (!isData) continue;
    // CR NUL and CR LF stand for a bare CR.
    if (input.afterCr && (b == 0 || b == 10)) {
      input.afterCr = false;
      continue;
    }
    input.afterCr = b == 13;
    out[written++] = b;
  }
  return written;
}

void telnetEscapeOutput(const uint8_t* bytes, std::size_t count,
                        std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == iac) out.push_back(iac);
  }
}

void telnetQueueAnswers(TelnetAnswers& answers,
                        const std::vector<uint8_t>& replies) {
  for (std::size_t at = 0; at + 3 <= replies.size(); at += 3) {
    const uint8_t verb = replies[at + 1];
    const uint8_t option = replies[at + 2];
    uint16_t& slot = answers.slot[verb == will || verb == wont ? 0 : 1][option];
    if (slot == 0) {
      answers.commands.insert(answers.commands.end(), replies.begin() + long(at),
                              replies.begin() + long(at) + 3);
      // Counted from 1 so that 0 can mean none: the first command gives 3 / 3 = 1. At most 2 * 256
      // commands can wait, which fits 16 bits.
      slot = uint16_t(answers.commands.size() / 3);
    } else {
      // Replacing the verb alone keeps the command's place: WILL 1 followed by WONT 1 leaves one
      // WONT 1 where the WILL stood.
      answers.commands[std::size_t(slot - 1) * 3 + 1] = verb;
    }
  }
}

void telnetTakeAnswers(TelnetAnswers& answers, std::vector<uint8_t>& out) {
  if (answers.commands.empty()) return;
  out.insert(out.end(), answers.commands.begin(), answers.commands.end());
  // The slots must be zeroed while the commands can still be read; one left set would send the
  // next answer to a command that is gone.
  for (std::size_t at = 0; at < answers.commands.size(); at += 3) {
    const uint8_t verb = answers.commands[at + 1];
    answers.slot[verb == will || verb == wont ? 0 : 1][answers.commands[at + 2]] = 0;
  }
  answers.commands.clear();
}
