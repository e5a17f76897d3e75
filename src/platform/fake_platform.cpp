// SPDX-License-Identifier: MIT
#include "platform/fake_platform.h"

#include "platform/devices.h"
#include "platform/input_wait.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/signal_flags.h"

// One global state stands behind the fake console, clock and link: tests fill its queues and
// settings, the devices consume them and record what was done. installFakePlatform has to run
// first, since it clears that state and puts the devices in place. Time passes only in waits and
// tones, which go through advance and so can run the test's onWait hook.
FakePlatform fake;

namespace {

// Start time plus elapsed time plus step, not yet wrapped at midnight. The step shifts only the
// time of day; the monotonic clock ignores it.
int64_t msOfDay() {
  return ((fake.clock.startHour * 60 + fake.clock.startMinute) * 60 +
          fake.clock.startSecond) * 1000LL + fake.clock.nowMs +
         fake.clock.stepMs;
}

// The clock moves before the hook runs, so the hook sees the time at the end of the wait. A wait
// of 0 ms moves nothing but still calls it.
void advance(int ms) {
  if (ms > 0) fake.clock.nowMs += ms;
  if (fake.onWait) fake.onWait();
}

const ConsoleDevice fakeConsole = {
    /*keyWaiting=*/[] { return !fake.keyboard.keys.empty(); },
    /*readKey=*/
    []() -> uint8_t {
      // A real keyboard would wait; a test that reads an empty queue gets
      // Enter rather than hanging.
      if (fake.keyboard.keys.empty()) return 13;
      // Each call takes one entry, so an extended key needs two reads: 0, then the scan code.
      uint8_t key = fake.keyboard.keys.front();
      fake.keyboard.keys.pop_front();
      return key;
    },
    /*tone=*/
    [](int hz, int ms) {
      fake.tones.emplace_back(hz, ms);
      advance(ms);
    },
    /*bell=*/[] { fake.bells++; },
    /*setCursorVisible=*/[](bool visible) { fake.cursorVisible = visible; },
    /*present=*/[](const ScreenView&) { fake.presents++; },
    /*restore=*/[] {},
    /*pollFd=*/[] { return -1; },
};

const ClockDevice fakeClock = {
    /*readTime=*/
    [](int& hour, int& minute, int& second) {
      // Wraps at midnight: 23:59:59 plus 2000 ms is 86401 seconds, which reads as 00:00:01. The
      // date does not follow; it stays as the test set it.
      int64_t seconds = (msOfDay() / 1000) % 86400;
      hour = static_cast<int>(seconds / 3600);
      minute = static_cast<int>(seconds / 60 % 60);
      second = static_cast<int>(seconds % 60);
    },
    /*readDate=*/
    [](int& year, int& month, int& day) {
      year = fake.clock.year;
      month = fake.clock.month;
      day = fake.clock.day;
    },
    /*waitMs=*/
    [](int ms) {
      // Only waitMs is recorded here; tones and idle waits move the clock without an entry.
      fake.clock.waits.push_back(ms);
      advance(ms);
    },
    /*idleWait=*/[](int maxMs) { advance(maxMs); },
    /*monotonicMs=*/[] { return fake.clock.nowMs; },
};

const LinkDevice fakeLink = {
    /*open=*/
    [](int comPort) {
      fake.line.calls++;
      // The port is noted even when the open is set to fail.
      fake.line.openedPort = comPort;
      fake.line.opened = fake.line.openResult;
      return fake.line.openResult;
    },
    /*setLine=*/
    [](int32_t rate) {
      fake.line.calls++;
      fake.line.lineRate = rate;
    },
    /*setFlowControl=*/
    [](bool on) {
      fake.line.calls++;
      fake.line.flowControl = on;
    },
    /*purgeInput=*/
    [] {
      fake.line.calls++;
      fake.line.purgeInputCount++;
      fake.line.typed.clear();
    },
    /*purgeOutput=*/
    [] {
      fake.line.calls++;
      // Only counted: |sent| keeps its bytes, so a test still sees everything that was sent before
      // the purge.
      fake.line.purgeOutputCount++;
    },
    /*send=*/
    [](const uint8_t* bytes, std::size_t count) {
      fake.line.calls++;
      fake.line.sent.append(reinterpret_cast<const char*>(bytes), count);
    },
    /*flush=*/[] { fake.line.calls++; },
    /*inputReady=*/
    [] {
      fake.line.calls++;
      return !fake.line.typed.empty();
    },
    /*receive=*/
    []() -> uint8_t {
      fake.line.calls++;
      // An empty queue gives 0, just like a typed 0 byte; inputReady tells the two apart.
      if (fake.line.typed.empty()) return 0;
      uint8_t byte = fake.line.typed.front();
      fake.line.typed.pop_front();
      return byte;
    },
    /*carrier=*/
    [] {
      fake.line.calls++;
      return fake.line.carrier;
    },
    /*setDtr=*/
    [](bool raised) {
      fake.line.calls++;
      fake.line.dtrChanges.push_back(raised);
    },
    /*close=*/
    [] {
      fake.line.calls++;
      fake.line.closed = true;
    },
    /*pollFd=*/[] { return -1; },
    /*dropsCall=*/[] { return fake.line.dropsCall; },
};

}  // namespace

void installFakePlatform() {
  // Also drops the onWait hook and any queued input, so nothing carries over from an earlier test.
  fake = FakePlatform{};
  devices.console = fakeConsole;
  devices.clock = fakeClock;
  devices.link = fakeLink;
  launchOptions = LaunchOptions{};
  setSysopTerminal(true);
  holdDrawing(false);
}

void setFakeTime(int hour, int minute, int second) {
  fake.clock.startHour = hour;
  fake.clock.startMinute = minute;
  fake.clock.startSecond = second;
  // The monotonic clock restarts too, so a time taken from it before this call cannot be compared
  // with a later one.
  fake.clock.nowMs = 0;
  fake.clock.stepMs = 0;
}

void typeFromCaller(const std::string& bytes) {
  for (char c : bytes) fake.line.typed.push_back(static_cast<uint8_t>(c));
}

void typeLocal(const std::string& keys) {
  for (char c : keys) fake.keyboard.keys.push_back(static_cast<uint8_t>(c));
}

void typeLocalScan(uint8_t scanCode) {
  // The leading 0 marks the next entry as a scan code rather than a character.
  fake.keyboard.keys.push_back(0);
  fake.keyboard.keys.push_back(scanCode);
}

void fakeTerminateSignal(int signo) { terminateSignal = signo; }
