// SPDX-License-Identifier: MIT
#pragma once

// The sysop's side of the door on POSIX: the terminal on standard input and
// output when it is the sysop's, read in raw mode, with the local screen
// drawn on it.

#include <csignal>

#include "platform/devices.h"
#include "platform/launch_options.h"

/// The console over the sysop's terminal. Without one it draws nothing, no
/// key is ever waiting, and reading a key gives Enter.
extern const ConsoleDevice posixConsole;

/// True when standard input and output are terminals and are not the
/// caller's line as |options| choose it: not with --stdio; with a serial
/// line, not that very device. Never with --connect: they are the BBS's.
bool isSysopTerminal(const LaunchOptions& options);

/// Takes standard input and output as the sysop's terminal: raw mode, the
/// keyboard descriptor set. False, with nothing changed, when the terminal
/// cannot be put in raw mode.
bool attachSysopTerminal();

/// Gives the sysop's terminal back as it was, writing nothing to it: it
/// turned out to be the caller's line. Nothing when none is attached.
void releaseSysopTerminal();

/// Set by SIGWINCH: the next drawing redraws every cell.
extern volatile std::sig_atomic_t terminalResized;

/// Puts the terminal's mode back from a fatal signal's handler; uses only
/// async-signal-safe calls.
void restoreTerminalFromSignal();
