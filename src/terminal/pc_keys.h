// SPDX-License-Identifier: MIT
#pragma once

// The PC scan codes of the extended keys the program knows: a key is read
// as 0 and then its scan code.

#include <cstdint>

constexpr uint8_t scanBackspace = 14;
constexpr uint8_t scanShiftTab = 15;
constexpr uint8_t scanAltH = 35;
constexpr uint8_t scanAltK = 37;
constexpr uint8_t scanAltZ = 44;
constexpr uint8_t scanAltC = 46;
constexpr uint8_t scanF1 = 59;
constexpr uint8_t scanF6 = 64;
constexpr uint8_t scanHome = 71;
constexpr uint8_t scanUp = 72;
constexpr uint8_t scanPageUp = 73;
constexpr uint8_t scanLeft = 75;
constexpr uint8_t scanRight = 77;
constexpr uint8_t scanEnd = 79;
constexpr uint8_t scanDown = 80;
constexpr uint8_t scanPageDown = 81;
constexpr uint8_t scanInsert = 82;
constexpr uint8_t scanDelete = 83;
constexpr uint8_t scanF11 = 133;
