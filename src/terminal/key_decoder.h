// SPDX-License-Identifier: MIT
#pragma once

// Turns the bytes a terminal sends for its keys into PC keys: a character,
// or 0 followed by the PC scan code of an extended key.

#include <cstddef>
#include <cstdint>

/// Milliseconds an ESC waits for the rest of a sequence before it counts as
/// the Escape key alone.
constexpr int loneEscapeMs = 50;

/// One key taken off the front of the terminal's bytes.
struct DecodedKey {
  /// Bytes of the input this key used; 0 when the bytes so far are the
  /// start of a sequence and more are needed to tell.
  std::size_t consumed;
  /// The PC key: |count| is 1 for a character, 2 for 0 and a scan code, and
  /// 0 for a sequence the PC keyboard has no key for (it is dropped).
  uint8_t keys[2];
  int count;
};

/// Decodes the key at the front of |bytes| (|size| of them, at least one).
/// |complete| says that no more bytes follow soon (the lone-escape time has
/// passed): an unfinished sequence then gives its ESC as the Escape key.
DecodedKey decodeKey(const uint8_t* bytes, std::size_t size, bool complete);

/// The PC scan code that Alt and |ch| give (a letter of either case, a
/// digit, or one of - = [ ] ; ' ` \ , . /), or 0 when the PC has no such
/// Alt key.
uint8_t altScanCode(uint8_t ch);

/// Bytes a terminal sent that are not keys yet, and when the oldest of them
/// arrived (a started sequence waits for the lone-escape time).
struct KeyBytes {
  uint8_t bytes[512];
  std::size_t count = 0;
  int64_t sinceMs = 0;
};

/// Adds what fits of |data| (|size| bytes) to |pending|, arrived at |nowMs|.
/// Returns how many were taken.
std::size_t addKeyBytes(KeyBytes& pending, const uint8_t* data,
                        std::size_t size, int64_t nowMs);
/// Decodes the pending bytes as far as they are complete at |nowMs|,
/// appending the PC keys to |keys| (room for |room| more; the rest waits).
/// Returns how many keys were appended.
std::size_t decodeKeyBytes(KeyBytes& pending, int64_t nowMs, uint8_t* keys,
                           std::size_t room);
