// SPDX-License-Identifier: MIT
// Tested in src/platform/link_{stdio,socket,serial}_test.cpp and
// tests/stalled_caller_test.cpp.
#include "platform/link_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/devices.h"
#include "platform/input_wait.h"
#include "platform/program.h"
#include "platform/signal_flags.h"

int (*modemLineRequest)(int, unsigned long, int*) =
    [](int fd, unsigned long request, int* bits) {
      return ioctl(fd, request, bits);
    };

namespace {

// A signal that lands just before a wait starts is still seen this soon.
constexpr int signalCheckMs = 500;

// A purge, and a pass of the wait for room, reads at most this many
// buffers full.
constexpr int maxDiscardReads = 16;

bool signalled() { return hangUpSignal != 0 || terminateSignal != 0; }

ssize_t writeSome(LinkChannel& channel, const uint8_t* bytes,
                  std::size_t count) {
  if (channel.socket)
    return send(channel.outFd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(channel.outFd, bytes, count);
}

ssize_t readSome(LinkChannel& channel, uint8_t* bytes, std::size_t count) {
  if (channel.socket) return recv(channel.inFd, bytes, count, MSG_DONTWAIT);
  return read(channel.inFd, bytes, count);
}

// Reads what the descriptor holds now into the empty input buffer.
void readInto(LinkChannel& channel) {
  if (channel.ended || channel.inFd < 0) return;
  channel.inputStart = channel.inputEnd = 0;
  // Telnet commands alone filter down to nothing; a caller sending nothing
  // else does not keep the door reading.
  for (int reads = 0; reads < 4 && channel.inputEnd == 0;) {
    uint8_t raw[sizeof channel.input];
    ssize_t n = readSome(channel, raw, sizeof raw);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ++reads;
    if (n <= 0) {
      // End of input, or EIO from a line that hung up. The idle wait stops
      // polling a descriptor that would only report its end again.
      channel.ended = true;
      return;
    }
    if (channel.telnet) {
      std::vector<uint8_t> replies;
      channel.inputEnd =
          telnetFilterInput(channel.telnetInput, raw, std::size_t(n),
                            channel.input, monotonicMs(), replies);
      telnetQueueAnswers(channel.telnetAnswers, replies);
    } else {
      std::memcpy(channel.input, raw, std::size_t(n));
      channel.inputEnd = std::size_t(n);
    }
  }
}

// The same; then the telnet answers go out at once, after what the door
// sent before them, those that came while output waited with them.
void readAhead(LinkChannel& channel) {
  readInto(channel);
  if (!channel.telnetAnswers.commands.empty() && !channel.outputWaiting)
    channelFlush(channel);
}

bool buffered(const LinkChannel& channel) {
  return channel.inputStart < channel.inputEnd;
}

// Caller input that arrives while output waits: kept while the buffer has
// room, read and dropped beyond it. A caller who types without reading can
// then neither fill the door's memory nor hold a BBS that pumps the line
// blocked on its write to the door while the door waits for it to read.
void readWhileOutputWaits(LinkChannel& channel) {
  std::size_t kept = channel.inputEnd - channel.inputStart;
  std::memmove(channel.input, channel.input + channel.inputStart, kept);
  channel.inputStart = 0;
  channel.inputEnd = kept;
  for (int reads = 0; reads < maxDiscardReads; ++reads) {
    if (channel.ended || channel.inFd < 0) return;
    uint8_t raw[sizeof channel.input];
    ssize_t n = readSome(channel, raw, sizeof raw);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) {
      channel.ended = true;
      return;
    }
    uint8_t data[sizeof channel.input];
    std::size_t count = std::size_t(n);
    if (channel.telnet) {
      std::vector<uint8_t> replies;
      count = telnetFilterInput(channel.telnetInput, raw, count, data,
                                monotonicMs(), replies);
      // Answers wait behind the output the line has no room for yet, one
      // at most for each option.
      telnetQueueAnswers(channel.telnetAnswers, replies);
    } else {
      std::memcpy(data, raw, count);
    }
    std::size_t room = sizeof channel.input - channel.inputEnd;
    if (count > room) count = room;
    std::memcpy(channel.input + channel.inputEnd, data, count);
    channel.inputEnd += count;
  }
}

// One pass of the wait for room on the line: until it has room, caller
// input or a sysop key arrives, or outputWaitPassMs passed.
void waitForRoom(LinkChannel& channel) {
  pollfd watched[3];
  nfds_t count = 0;
  const bool reading = !channel.ended && channel.inFd >= 0;
  watched[count++] = {channel.outFd, POLLOUT, 0};
  if (reading && channel.inFd == channel.outFd) {
    watched[0].events |= POLLIN;
  } else if (reading) {
    watched[count++] = {channel.inFd, POLLIN, 0};
  }
  // The sysop's keys are watched too, so that Alt-H acts at once.
  const int keyboard = devices.console.pollFd();
  if (keyboard >= 0) watched[count++] = {keyboard, POLLIN, 0};
  poll(watched, count, outputWaitPassMs);
  if (reading) readWhileOutputWaits(channel);
}

// Writes what the line takes now and drops the rest: a flush from inside a
// flush's wait, on the way to the end of the run.
void flushWithoutWaiting(LinkChannel& channel) {
  std::size_t size = channel.output.size();
  while (channel.outputSent < size && !channel.writeFailed &&
         channel.outFd >= 0) {
    ssize_t n = writeSome(channel, channel.output.data() + channel.outputSent,
                          size - channel.outputSent);
    if (n > 0) {
      channel.outputSent += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        channel.writeFailed = true;
      }
      break;
    }
  }
  channel.output.clear();
  channel.outputSent = 0;
}

}  // namespace

void openChannel(LinkChannel& channel, int inFd, int outFd, bool socket,
                 bool telnet) {
  channel.inFd = inFd;
  channel.outFd = outFd;
  channel.socket = socket;
  channel.telnet = telnet;
  channel.telnetInput = TelnetInput{};
  channel.telnetAnswers = TelnetAnswers{};
  channel.output.clear();
  channel.output.reserve(linkBlockSize + 2);
  channel.outputSent = 0;
  channel.outputWaiting = false;
  channel.inputStart = channel.inputEnd = 0;
  channel.ended = false;
  channel.writeFailed = false;
}

void channelSend(LinkChannel& channel, const uint8_t* bytes,
                 std::size_t count) {
  if (channel.writeFailed || channel.outFd < 0) return;
  while (count > 0) {
    std::size_t room = linkBlockSize - channel.output.size();
    std::size_t take = count < room ? count : room;
    if (channel.telnet) {
      telnetEscapeOutput(bytes, take, channel.output);
    } else {
      channel.output.insert(channel.output.end(), bytes, bytes + take);
    }
    bytes += take;
    count -= take;
    if (channel.output.size() >= linkBlockSize) channelFlush(channel);
  }
}

void channelFlush(LinkChannel& channel) {
  if (channel.outputWaiting) {
    flushWithoutWaiting(channel);
    return;
  }
  channel.outputWaiting = true;
  telnetTakeAnswers(channel.telnetAnswers, channel.output);
  int64_t progressMs = devices.clock.monotonicMs();
  // The hook may add to the output or, ending the run, flush it away: the
  // sizes are read afresh on each pass.
  while (channel.outputSent < channel.output.size() && !channel.writeFailed &&
         channel.outFd >= 0) {
    ssize_t n = writeSome(channel, channel.output.data() + channel.outputSent,
                          channel.output.size() - channel.outputSent);
    if (n > 0) {
      channel.outputSent += std::size_t(n);
      progressMs = devices.clock.monotonicMs();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A caller that hung up or a door told to end does not wait for a
      // congested line.
      if (signalled()) break;
      if (errno == EINTR) continue;
      if (devices.clock.monotonicMs() - progressMs >= stalledOutputLimitMs) {
        // Nobody reads the line any more: the carrier is as good as lost.
        channel.writeFailed = true;
        break;
      }
      waitForRoom(channel);
      outputWaitPass();
      continue;
    }
    // EPIPE, EIO, ECONNRESET ...: the caller is gone.
    channel.writeFailed = true;
  }
  channel.output.clear();
  channel.outputSent = 0;
  channel.outputWaiting = false;
}

bool channelInputReady(LinkChannel& channel) {
  if (!buffered(channel)) readAhead(channel);
  return buffered(channel);
}

uint8_t channelReceive(LinkChannel& channel) {
  channelFlush(channel);
  while (!buffered(channel)) {
    readAhead(channel);
    if (buffered(channel)) break;
    if (channel.ended || channel.inFd < 0 || signalled()) return 0;
    waitForInput({channel.inFd}, signalCheckMs);
  }
  return channel.input[channel.inputStart++];
}

void channelDiscardInput(LinkChannel& channel) {
  // What the descriptor holds now goes, and a hang-up is still seen. A
  // caller who keeps sending cannot hold the door here: at most a bounded
  // amount is read, as a driver's purge empties only its own buffer.
  for (int reads = 0; reads < maxDiscardReads; ++reads) {
    channel.inputStart = channel.inputEnd = 0;
    readAhead(channel);
    if (!buffered(channel)) break;
  }
  channel.inputStart = channel.inputEnd = 0;
}

bool channelAlive(LinkChannel& channel) {
  if (hangUpSignal != 0 || channel.writeFailed) return false;
  if (!buffered(channel)) readAhead(channel);
  return !channel.ended;
}

int reopenNonBlocking(int fd, int accessMode) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int channelPollFd(const LinkChannel& channel) {
  return channel.ended ? -1 : channel.inFd;
}
