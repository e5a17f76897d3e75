// SPDX-License-Identifier: MIT
#pragma once

// The end of the process, the flush points, and the hooks that tie the
// layers above to them.

#include <string_view>

#include "platform/exit_code.h"
#include "platform/program_end.h"
#include "terminal/screen_view.h"

/// Installs what runs while the caller's output waits for room on the line:
/// after each pass of that wait (at most 100 ms apart, at once when the
/// sysop's keyboard has input). It may end the program; when it returns it
/// has sent nothing to the caller.
void setOutputWaitHook(void (*hook)());
/// Runs the output wait hook, if one is installed (the links call it).
void outputWaitPass();

/// Ends the program after a failed file operation: "Runtime error N" on the
/// local screen, then endProgram with the code of |dosError|.
[[noreturn]] void endWithRuntimeError(int dosError);

/// Where the lower layers write their local-only messages ("Error accessing
/// file!", "Runtime error N"): the local console, once it is attached.
void setLocalWriter(void (*writer)(std::string_view text));
void writeLocal(std::string_view text);

/// Tells the platform how to read the local screen for drawing.
void attachScreen(ScreenView (*source)());

/// The exit code endProgram was called with; -1 before the end.
extern int programEndCode;

/// A flush point: writes the caller's collected output and draws the changed
/// cells of the local screen on the sysop's terminal.
void flushPoint();

/// Holds back (or lets go) the drawing of the local screen on the sysop's
/// terminal: held from the start until the door has started, since the
/// terminal may turn out to be the caller's. The end draws what is held,
/// unless the terminal may be the caller's.
void holdDrawing(bool held);
