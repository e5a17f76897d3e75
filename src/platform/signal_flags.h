// SPDX-License-Identifier: MIT
#pragma once

// The flags the signal handlers set, and their installation. Shared by the
// files of platform/ only; the layers above ask hangUpReceived and
// endOnTerminateSignal.

#include <csignal>

/// Set by SIGHUP: the caller is gone.
extern volatile std::sig_atomic_t hangUpSignal;
/// Set by SIGTERM or SIGINT: the number of the signal.
extern volatile std::sig_atomic_t terminateSignal;

/// Installs the handlers of SIGHUP, SIGTERM, SIGINT, SIGWINCH and the fatal
/// signals, ignores SIGPIPE, and makes a failed allocation end the run with
/// "Runtime error 8".
void installSignalHandlers();
