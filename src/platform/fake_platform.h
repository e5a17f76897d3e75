// SPDX-License-Identifier: MIT
#pragma once

// Dumb fakes of the platform's devices for tests: a keyboard queue, a caller
// line that queues typed bytes and records what was sent, and a clock that
// moves only when a wait moves it.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct FakeCallerLine {
  std::deque<uint8_t> typed;      // bytes the caller has typed, not yet read
  std::string sent;               // every byte sent to the caller, in order
  std::vector<bool> dtrChanges;   // every setDtr call, in order
  bool carrier = true;
  bool dropsCall = true;          // what dropsCall() answers
  bool openResult = true;         // what open() answers
  bool opened = false;
  bool closed = false;
  int openedPort = 0;
  int32_t lineRate = 0;           // last setLine rate
  bool flowControl = false;
  int purgeInputCount = 0;
  int purgeOutputCount = 0;
  int calls = 0;                  // every call of any link operation
};

struct FakeKeyboard {
  std::deque<uint8_t> keys;       // PC keys: a character, or 0 then a scan code
};

struct FakeClock {
  int64_t nowMs = 0;              // milliseconds since the fake day started;
                                  // the monotonic clock
  int64_t stepMs = 0;             // how far the time of day was set forward
                                  // (or back) without time passing
  int startHour = 12, startMinute = 0, startSecond = 0;
  int year = 1999, month = 12, day = 21;
  std::vector<int> waits;         // every waitMs, in order
};

struct FakePlatform {
  FakeCallerLine line;
  FakeKeyboard keyboard;
  FakeClock clock;
  std::vector<std::pair<int, int>> tones;  // (hz, ms)
  int bells = 0;
  int presents = 0;
  bool cursorVisible = true;
  /// Called on every wait and idle wait, after the clock moved, so a test
  /// can let input arrive at a given time.
  void (*onWait)() = nullptr;
};

extern FakePlatform fake;

/// Resets |fake| and installs the fake devices and empty launch options.
void installFakePlatform();

/// Sets the fake time of day (the clock keeps running from there).
void setFakeTime(int hour, int minute, int second);

/// As if SIGTERM or SIGINT (|signo|) had just arrived: the next wait, or
/// the ending for a lost carrier, ends the program as the real signal does.
/// For death tests: nothing takes it back.
void fakeTerminateSignal(int signo);

/// Queues bytes the caller types.
void typeFromCaller(const std::string& bytes);
/// Queues local keys; use typeLocalScan for extended keys.
void typeLocal(const std::string& keys);
void typeLocalScan(uint8_t scanCode);
