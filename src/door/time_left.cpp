// SPDX-License-Identifier: MIT
#include "door/time_left.h"

#include "door/session.h"
#include "platform/devices.h"

int16_t minutesLeft() {
  // The time of day may be stepped or jump an hour for daylight saving;
  // what the caller used is measured on the clock that only runs forward.
  // Seconds are dropped, so the minutes fall at each whole minute.
  const int64_t elapsedMinutes =
      (devices.clock.monotonicMs() - doorSession.time.startMs) / 60000;
  const int64_t left = doorSession.time.timeLimitMinutes - elapsedMinutes;
  return static_cast<int16_t>(left < -32768 ? -32768 : left);
}
