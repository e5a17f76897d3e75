// SPDX-License-Identifier: MIT
#pragma once

#include "platform/devices.h"

/// The real clock: local time of day and date, waits that sleep, and an idle
/// wait that polls the caller's line and the local keyboard.
extern const ClockDevice posixClock;
