#include "terminal/telnet.h"

namespace {

constexpr uint8_t se = 240;
constexpr uint8_t sb = 250;
constexpr uint8_t will = 251;
constexpr uint8_t dont = 254;
constexpr uint8_t iac = 255;

enum State : uint8_t {
  data = 0,
  command,       // after IAC
  option,        // after WILL, WONT, DO or DONT: the option byte follows
  subnegotiation,
  subnegotiationIac,
};

}  // namespace

std::size_t telnetFilterInput(TelnetInput& input, const uint8_t* bytes,
                              std::size_t count, uint8_t* out) {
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
        if (b == iac) isData = true;  // IAC IAC: a 255 in the data
        else if (b == sb) input.state = subnegotiation;
        else if (b >= will && b <= dont) input.state = option;
        else input.state = data;  // NOP, GA, AYT, BRK ...: nothing to pass on
        if (isData) input.state = data;
        break;
      case option:
        input.state = data;
        break;
      case subnegotiation:
        if (b == iac) input.state = subnegotiationIac;
        break;
      case subnegotiationIac:
        // IAC SE ends it; IAC IAC is a 255 inside it.
        input.state = b == se ? data : subnegotiation;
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
