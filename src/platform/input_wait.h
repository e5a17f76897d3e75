// SPDX-License-Identifier: MIT
#pragma once

// The one wait for input, and the clock its deadlines are measured on.
// Shared by the files of platform/ only.

#include <cstdint>
#include <initializer_list>

/// Waits at most |timeoutMs| milliseconds (-1: without limit) until one of
/// |fds| has input; a descriptor of -1 is left out. The count of ready
/// descriptors, 0 when the time ran out, or -1 with errno set (EINTR when a
/// signal arrived).
int waitForInput(std::initializer_list<int> fds, int timeoutMs);

/// Milliseconds of the monotonic clock (CLOCK_MONOTONIC): for deadlines
/// inside platform/ that no test clock moves.
int64_t monotonicMs();
