// SPDX-License-Identifier: MIT
#pragma once

// What the signals the door acts on tell the layers above: the caller is
// gone, or the door is told to end.

/// True once SIGHUP arrived: the caller, or in local mode the sysop's
/// terminal, is gone.
bool hangUpReceived();

/// Ends the program with signalExitCode(signal) once SIGTERM or SIGINT
/// has arrived; else returns. Every wait ends this way at once, and a hang-up
/// found at the same time gives way to it: the signal wins.
void endOnTerminateSignal();
