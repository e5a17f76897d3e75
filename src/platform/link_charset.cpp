// SPDX-License-Identifier: MIT
// The caller's character set over any link: with --charset=utf8 (or auto
// and a terminal that decodes UTF-8) every byte for the caller passes
// appendForUtf8Terminal on its way to the link, and every byte from the
// caller passes takeUtf8Key on its way to the door. The link underneath
// keeps its own work (telnet, flushing, carrier) as it is.

#include <time.h>

#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/input_wait.h"
#include "platform/launch_options.h"
#include "platform/links.h"
#include "platform/signal_flags.h"
#include "terminal/caller_charset.h"

namespace {

// Long enough for a telnet caller across the world to answer, short enough
// that a terminal that never answers costs little at the start.
constexpr int probeDeadlineMs = 500;
// Input taken while waiting for the answer; more is not an answer.
constexpr std::size_t maxProbeInput = 256;
// Bytes decoded at most by one look for a key: bytes that make none (a
// character CP437 lacks, a broken sequence) cannot keep the door from its
// key wait, where the sysop's keys, the limits and the signals act.
constexpr int maxBytesPerLook = 4096;

LinkDevice inner;
CallerCharset charset = CallerCharset::cp437;
Utf8KeyInput keyInput;
// A key decoded ahead by inputReady, or -1.
int aheadKey = -1;
std::vector<uint8_t> encoded;
// What the caller sent after the probe's answer, not yet taken.
std::string afterAnswer;

// Asks the terminal where the probe's character left the cursor. Bytes that
// arrive before the answer were typed ahead of the door's start, which
// purges them anyway; they are dropped with it. Bytes after the answer are
// kept as input.
CallerCharset probeTerminal() {
  const std::string_view probe = charsetProbe();
  inner.send(reinterpret_cast<const uint8_t*>(probe.data()), probe.size());
  inner.flush();
  std::string input;
  const int64_t deadline = monotonicMs() + probeDeadlineMs;
  for (;;) {
    while (input.size() < maxProbeInput && inner.inputReady())
      input.push_back(static_cast<char>(inner.receive()));
    std::size_t end = 0;
    const int column = cursorReportColumn(input, end);
    if (column >= 0) {
      afterAnswer = input.substr(end);
      return charsetOfProbeColumn(column);
    }
    const int64_t left = deadline - monotonicMs();
    if (left <= 0 || input.size() >= maxProbeInput || !inner.carrier() ||
        hangUpSignal != 0 || terminateSignal != 0)
      return CallerCharset::cp437;
    waitForInput({inner.pollFd()}, int(left));
  }
}

// The caller's bytes: first those that came with the probe's answer.
bool rawReady() { return !afterAnswer.empty() || inner.inputReady(); }

uint8_t rawReceive() {
  if (afterAnswer.empty()) return inner.receive();
  const uint8_t byte = static_cast<uint8_t>(afterAnswer.front());
  afterAnswer.erase(0, 1);
  return byte;
}

bool open(int comPort) {
  if (!launchOptions.charsetKnown) return false;
  if (!inner.open(comPort)) return false;
  charset = launchOptions.charset;
  if (charset == CallerCharset::automatic) charset = probeTerminal();
  return true;
}

void setLine(int32_t baudRate) { inner.setLine(baudRate); }
void setFlowControl(bool on) { inner.setFlowControl(on); }

void purgeInput() {
  keyInput = Utf8KeyInput{};
  aheadKey = -1;
  afterAnswer.clear();
  inner.purgeInput();
}

void purgeOutput() { inner.purgeOutput(); }

void send(const uint8_t* bytes, std::size_t count) {
  if (charset != CallerCharset::utf8) {
    inner.send(bytes, count);
    return;
  }
  encoded.clear();
  appendForUtf8Terminal(bytes, count, encoded);
  inner.send(encoded.data(), encoded.size());
}

void flush() { inner.flush(); }

bool inputReady() {
  if (charset != CallerCharset::utf8) return rawReady();
  // Only a whole character is a key: a sequence the line cut stays here
  // until the rest of it arrives.
  for (int taken = 0; aheadKey < 0 && taken < maxBytesPerLook && rawReady();
       ++taken)
    aheadKey = takeUtf8Key(keyInput, rawReceive());
  return aheadKey >= 0;
}

uint8_t receive() {
  if (charset != CallerCharset::utf8) return rawReceive();
  for (int taken = 0; aheadKey < 0; ++taken) {
    // The line gave out (the link answers 0 then), or what came makes no
    // key: none is waiting.
    if (taken == maxBytesPerLook) return 0;
    aheadKey = takeUtf8Key(keyInput, rawReceive());
    if (aheadKey < 0 && !inner.carrier()) return 0;
  }
  const uint8_t key = static_cast<uint8_t>(aheadKey);
  aheadKey = -1;
  return key;
}

bool carrier() { return inner.carrier(); }
void setDtr(bool raised) { inner.setDtr(raised); }
void close() { inner.close(); }
int pollFd() { return inner.pollFd(); }
bool dropsCall() { return inner.dropsCall(); }

}  // namespace

LinkDevice withCallerCharset(const LinkDevice& link) {
  inner = link;
  charset = CallerCharset::cp437;
  keyInput = Utf8KeyInput{};
  aheadKey = -1;
  afterAnswer.clear();
  return LinkDevice{open,       setLine, setFlowControl, purgeInput,
                    purgeOutput, send,    flush,          inputReady,
                    receive,    carrier, setDtr,         close,
                    pollFd,     dropsCall};
}
