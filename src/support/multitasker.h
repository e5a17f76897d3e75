// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

enum class MultitaskerKind : uint8_t {
  netWare = 0,
  os2 = 1,
  windows = 2,
  desqView = 3,
  doubleDos = 4,
  plainDos = 5,
};

extern MultitaskerKind multitaskerKind;

/// Sets multitaskerKind; on Linux always plainDos.
void detectMultitasker();
/// Gives idle time back: blocks until caller or local input arrives, at most
/// 100 ms.
void releaseTimeSlice();
