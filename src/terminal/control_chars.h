// SPDX-License-Identifier: MIT
#pragma once

// The control characters the program acts on, by their ASCII names: bytes
// of the caller's line, of the local screen and of DOS text files alike.

#include <cstdint>

namespace ascii {
constexpr uint8_t bel = 7;
constexpr uint8_t bs = 8;
constexpr uint8_t tab = 9;
constexpr uint8_t lf = 10;
constexpr uint8_t ff = 12;
constexpr uint8_t cr = 13;
/// SUB: DOS's end-of-file mark in text files.
constexpr uint8_t sub = 26;
constexpr uint8_t esc = 27;
constexpr uint8_t del = 127;
}  // namespace ascii
