// SPDX-License-Identifier: MIT
#pragma once

// A door session for in-process tests of key input and the prompts, and a
// way to see what the program had done when it ended inside EXPECT_EXIT.

#include <string>
#include <string_view>

/// resetProgramState, the door's defaults and a caller who logged on at the
/// fake clock's current time with 60 minutes left and the status line off.
/// Not in local mode the caller's port is open.
void startTestSession(bool localMode);

/// |bytes| without their ESC "[" sequences, control characters named
/// (<CR>, <LF>, <BEL>, <BS>, <NUL>, <ESC>, <26> for others below 32).
std::string visibleText(std::string_view bytes);

/// Installs, in place of the door's end step, one that writes a line for
/// EXPECT_EXIT's pattern to standard error:
/// "caller:<visibleText of every byte sent>|local:<non-blank local rows
/// joined by '/'>|clock:<virtual ms>|waits:<each waitMs, comma-separated>|
/// dtr:<each DTR change, 0 or 1>".
void reportStateOnExit();
