// SPDX-License-Identifier: MIT
#pragma once

// The local ANSI interpreter: renders on the local console every byte sent
// to the caller, as an ANSI.SYS terminal would.

#include <cstddef>
#include <cstdint>

struct AnsiState {
  uint8_t mode;  // 0 normal, 1 after ESC, 2 inside ESC "["
  char parameters[256];
  uint8_t parameterLength;
  uint8_t savedColumn;
  uint8_t savedRow;
};

extern AnsiState ansiState;

/// All zero: normal mode, no parameters, no saved position.
void resetAnsiState();

/// Advances the state machine by one byte and renders it. A glyph in the
/// bottom-right cell of the full screen does not scroll: the cursor stays on
/// that cell, so a further glyph replaces it and a line end scrolls as usual.
void ansiWrite(uint8_t ch);

/// The same for a run of bytes, with the result of one ansiWrite per byte.
void ansiWriteBlock(const uint8_t* bytes, std::size_t count);

/// Takes the next numeric parameter off the front of the parameter text.
int16_t nextAnsiParam();
