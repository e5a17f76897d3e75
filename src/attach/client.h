// SPDX-License-Identifier: MIT
#pragma once

// `tolven --attach[=N|PATH]` and `tolven --list`: the sysop's side of the
// attach socket.

/// Runs `tolven --attach[=N|PATH]` or `tolven --list` when the command line
/// asks for it, and ends the process; returns when it does not ask.
void runAttachClientWhenAsked(int argc, char** argv);
