// SPDX-License-Identifier: MIT
#pragma once

// The local screen's contents as drawing code reads them.

#include <cstdint>

/// The local 80 x 25 text screen as the presenter sees it: 4000 bytes of
/// (CP437 character, attribute) pairs, row-major, and the cursor position in
/// absolute screen coordinates counted from 1.
struct ScreenView {
  const uint8_t* cells;
  int cursorColumn;
  int cursorRow;
};
