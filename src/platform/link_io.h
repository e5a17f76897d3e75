// SPDX-License-Identifier: MIT
#pragma once

// The buffered byte stream under every real link: output collected and
// written in blocks, input read ahead into a small buffer (through the
// telnet filter on a socket), and the caller's end of the line noticed on
// either side. Shared by the link_*.cpp files only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/telnet.h"

struct LinkChannel {
  int inFd = -1;
  int outFd = -1;
  /// The descriptors are sockets: reads and writes go through recv and send
  /// with MSG_DONTWAIT and MSG_NOSIGNAL, so the shared descriptor's flags
  /// stay as the BBS set them.
  bool socket = false;
  /// Input passes the telnet filter and 255 is doubled on output.
  bool telnet = false;
  TelnetInput telnetInput;
  /// Answers to the caller's telnet requests, sent with the next flush.
  TelnetAnswers telnetAnswers;
  std::vector<uint8_t> output;
  /// How much of |output| is written.
  std::size_t outputSent = 0;
  /// A flush is waiting for room: a flush from inside that wait (the door
  /// ending) writes what the line takes now and drops the rest.
  bool outputWaiting = false;
  uint8_t input[4096];
  std::size_t inputStart = 0;
  std::size_t inputEnd = 0;
  /// The input reached its end or the line hung up.
  bool ended = false;
  /// A write found the caller gone.
  bool writeFailed = false;
};

/// Output is written once this many bytes are collected.
constexpr std::size_t linkBlockSize = 16384;

/// Output that the line takes not one byte of for this long means the
/// caller is gone.
constexpr int64_t stalledOutputLimitMs = 60000;

/// The longest a pass of the wait for room lasts; the output wait hook
/// runs after each.
constexpr int outputWaitPassMs = 100;

/// Makes |channel| ready for |inFd| and |outFd| with empty buffers.
void openChannel(LinkChannel& channel, int inFd, int outFd, bool socket,
                 bool telnet);
/// Queues |count| bytes; writes a block once enough are collected.
void channelSend(LinkChannel& channel, const uint8_t* bytes,
                 std::size_t count);
/// Writes everything collected and the telnet answers waiting, in that
/// order, waiting for room; answers that arrive meanwhile wait for the next
/// flush (at most one per option: see TelnetAnswers). A caller found gone sets
/// writeFailed and the rest is dropped; so it is when a hang-up or
/// termination signal arrives while the line is congested, and when the
/// line takes nothing for stalledOutputLimitMs (a lost carrier). While it
/// waits, the caller's input is read into the buffer (what does not fit is
/// dropped) and the output wait hook runs after each pass, at once when the
/// sysop's keyboard has input.
void channelFlush(LinkChannel& channel);
/// True when a byte can be taken now; reads what arrived without waiting.
bool channelInputReady(LinkChannel& channel);
/// Takes one byte, waiting for it. 0 when the line ends or a hang-up or
/// termination signal arrives first.
uint8_t channelReceive(LinkChannel& channel);
/// Drops what was read ahead and what the descriptor holds now.
void channelDiscardInput(LinkChannel& channel);
/// False once the input ended, a write found the caller gone, or SIGHUP
/// arrived. Reads ahead without waiting when nothing is buffered, so that
/// the end of the input is seen once every byte before it was taken.
bool channelAlive(LinkChannel& channel);
/// The descriptor the idle wait watches for the channel's input: -1 once the
/// input ended or the channel is closed.
int channelPollFd(const LinkChannel& channel);

/// The modem-line requests of the serial and stdio links: ioctl(|fd|,
/// |request|, |bits|) for TIOCMGET, TIOCMBIC and TIOCMBIS. Tests replace it
/// to play a line with modem lines.
extern int (*modemLineRequest)(int fd, unsigned long request, int* bits);

/// Opens another description of |fd| (through /proc/self/fd) with
/// O_NONBLOCK and |accessMode|, so that the descriptor shared with the BBS
/// keeps its flags. -1 when that is not possible (a socket, for one).
int reopenNonBlocking(int fd, int accessMode);
