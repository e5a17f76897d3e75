// SPDX-License-Identifier: MIT
#pragma once

// Screen files: ANSI pictures shown to the caller and on the local screen.

#include <string_view>

/// Shows a screen file (".ANS" added to a name without "."), a page at a
/// time with the More prompt when |paged|. The picture ends at the first
/// byte 26, or without one before a trailing SAUCE record and its comment
/// block; NUL bytes are dropped and pipe codes change colours.
void showAnsiFile(std::string_view name, bool paged);
