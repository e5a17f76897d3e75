// SPDX-License-Identifier: MIT
#pragma once

// The end of a start-up that cannot go on.

#include <string_view>

#include "platform/exit_code.h"

/// A fatal start-up problem: |message| on the local screen only (pipe codes
/// for the foreground), the error beep, and the end with |code|. The sysop
/// gets |report|, or the message without its pipe codes, in the system log
/// and on standard error (unless that is the caller's line or the sysop's
/// terminal). The caller gets the same words as one plain line where the
/// door can reach the caller already; where the sysop's terminal may be
/// the caller's (terminalMayBeCallers, with |portOnTerminal|), that line
/// takes the place of the message and the beep.
[[noreturn]] void endStartup(std::string_view message, ExitCode code,
                             std::string_view report = {},
                             bool portOnTerminal = false);
