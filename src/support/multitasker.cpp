// SPDX-License-Identifier: MIT
#include "support/multitasker.h"

#include "platform/devices.h"

MultitaskerKind multitaskerKind = MultitaskerKind::plainDos;

void detectMultitasker() {
  // Linux shares the processor by itself; there is nothing to detect.
  multitaskerKind = MultitaskerKind::plainDos;
}

void releaseTimeSlice() { devices.clock.idleWait(100); }
