// SPDX-License-Identifier: MIT
#include "support/time_slice.h"

#include "platform/devices.h"

void releaseTimeSlice() { devices.clock.idleWait(100); }
