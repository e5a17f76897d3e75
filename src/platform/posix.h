// SPDX-License-Identifier: MIT
#pragma once

// Shared by the POSIX files of platform/ only: the one wait for input and
// the flags the signal handlers set.

#include <csignal>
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

/// Set by SIGHUP: the caller is gone.
extern volatile std::sig_atomic_t hangUpSignal;
/// Set by SIGTERM or SIGINT: the number of the signal.
extern volatile std::sig_atomic_t terminateSignal;

/// The modem-line requests of the serial and stdio links: ioctl(|fd|,
/// |request|, |bits|) for TIOCMGET, TIOCMBIC and TIOCMBIS. Tests replace it
/// to play a line with modem lines.
extern int (*modemLineRequest)(int fd, unsigned long request, int* bits);
