// SPDX-License-Identifier: MIT
// Tested in src/door/input_test.cpp (the key wait).
#include "support/time_slice.h"

#include "platform/devices.h"

void releaseTimeSlice() { devices.clock.idleWait(100); }
