// SPDX-License-Identifier: MIT
// Tested in src/door/session_test.cpp (StartDoorTest: the session's start
// time).
#include "support/clock_time.h"

#include "platform/devices.h"

ClockTime readClockTime() {
  ClockTime now;
  devices.clock.readTime(now.hour, now.minute, now.second);
  return now;
}

ElapsedTime elapsedTime(const ClockTime& later, const ClockTime& earlier) {
  return elapsedTime(later.hour, later.minute, later.second, earlier.hour,
                     earlier.minute, earlier.second);
}
