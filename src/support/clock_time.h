// SPDX-License-Identifier: MIT
#pragma once

// The time of day as the clock reads it, and the time between two readings.

#include "support/text.h"

/// A time of day: hour 0-23, minute and second 0-59.
struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The clock's time of day now.
ClockTime readClockTime();

/// The time from |earlier| to |later|; a later hour smaller than the earlier
/// one counts as the next day.
ElapsedTime elapsedTime(const ClockTime& later, const ClockTime& earlier);
