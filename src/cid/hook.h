// SPDX-License-Identifier: MIT
#pragma once

// tolven-cid: run by mgetty for every incoming call, before it answers, as
// its cnd-program, or from a BBS start script with mgetty's environment. It
// writes the caller-ID file of the node on that modem line and may refuse
// the call at the ring.

#include "cid/hook_arguments.h"

/// Runs one request and returns the exit code: 1 when the call is refused
/// at the ring, 0 otherwise, failures included, so that a broken hook never
/// keeps mgetty from answering. Every failure goes to standard error and the
/// system log with the file (and line) it concerns.
int runHook(const HookRequest& request);
