#pragma once

// Shared by the POSIX files of platform/ only: the descriptors the idle wait
// polls and the flags the signal handlers set.

#include <csignal>

/// The descriptor the caller's bytes arrive on, or -1 (local mode, fakes).
extern int linkInputFd;
/// The sysop terminal's keyboard descriptor, or -1 when there is none.
extern int keyboardFd;

/// Set by SIGHUP: the caller is gone.
extern volatile std::sig_atomic_t hangUpSignal;
/// Set by SIGTERM or SIGINT: the number of the signal.
extern volatile std::sig_atomic_t terminateSignal;
