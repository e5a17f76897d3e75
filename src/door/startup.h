// SPDX-License-Identifier: MIT
#pragma once

// The end of a start-up that cannot go on.

#include <string_view>

#include "platform/exit_code.h"

/// A fatal start-up problem: |message| on the local screen only (pipe codes
/// for the foreground), the error beep, and the end with |code|. A sysop
/// without a terminal of the door's gets |report|, or the message without
/// its pipe codes, on standard error and in the system log.
[[noreturn]] void endStartup(std::string_view message, ExitCode code,
                             std::string_view report = {});
