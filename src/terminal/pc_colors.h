// SPDX-License-Identifier: MIT
#pragma once

// The PC's sixteen colours and its attribute byte: foreground in bits 0-3
// (bit 3 bright), background in bits 4-6, blink in bit 7.

#include <cstdint>

/// The PC numbers its colours blue first (1 blue, 4 red), ANSI red first
/// (1 red, 4 blue). Swapping bits 0 and 2 turns one order into the other,
/// so one table serves both ways.
inline constexpr uint8_t pcAnsiColorSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// The ANSI colour number (0-7) of PC colour |pcColor| (its low 3 bits).
constexpr uint8_t ansiColorOf(uint8_t pcColor) {
  return pcAnsiColorSwap[pcColor & 7];
}

/// The PC colour (0-7) of ANSI colour number |ansiColor| (its low 3 bits).
constexpr uint8_t pcColorOf(uint8_t ansiColor) {
  return pcAnsiColorSwap[ansiColor & 7];
}

/// |attribute| with foreground |color| (0-15) and its background kept. The
/// blink bit goes, as a foreground colour says nothing of blinking.
constexpr uint8_t withForeground(uint8_t attribute, uint8_t color) {
  return static_cast<uint8_t>((attribute & 0x70) | (color & 0x0F));
}

/// |attribute| with background |color| (0-7); foreground and blink kept.
constexpr uint8_t withBackground(uint8_t attribute, uint8_t color) {
  return static_cast<uint8_t>((attribute & 0x8F) | ((color & 7) << 4));
}
