// SPDX-License-Identifier: MIT
#pragma once

/// Gives idle time back: blocks until caller or local input arrives, at most
/// 100 ms.
void releaseTimeSlice();
