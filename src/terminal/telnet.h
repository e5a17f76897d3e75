#pragma once

// Telnet on the caller's socket: the commands and option negotiations the
// caller's client sends are taken out of its input, and a 255 byte for the
// caller is doubled. No negotiation is answered: the BBS settled the options
// before it handed the caller over.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Where the input filter stands between two reads, so that a command or a
/// CR pair split across reads is still recognised.
struct TelnetInput {
  uint8_t state = 0;    // one of the filter's states; 0 is plain data
  bool afterCr = false; // the last data byte was CR
};

/// Filters |count| bytes from the caller into |out|, which has room for
/// |count| bytes. IAC IAC gives one 255; WILL, WONT, DO and DONT with their
/// option, SB ... IAC SE and the two-byte commands are dropped; a NUL or LF
/// right after a CR is dropped. Returns the number of bytes written to |out|.
std::size_t telnetFilterInput(TelnetInput& input, const uint8_t* bytes,
                              std::size_t count, uint8_t* out);

/// Appends |bytes| to |out| with every 255 doubled.
void telnetEscapeOutput(const uint8_t* bytes, std::size_t count,
                        std::vector<uint8_t>& out);
