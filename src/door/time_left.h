// SPDX-License-Identifier: MIT
#pragma once

// The caller's time: what is left of the session's limit.

#include <cstdint>

/// The caller's minutes left: time.timeLimitMinutes less the whole minutes
/// since the door started, on the monotonic clock. May be 0 or negative.
int16_t minutesLeft();
