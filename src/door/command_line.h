// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The command line: the DOS-style options /L, /N<node>, /P<path> and /?,
// and the Linux options ("--stdio", "--socket=FD", ...). Each option is a
// line of one table in command_line.cpp: how the manual page writes it, its
// line of the help screen, and what it sets.

/// Reads the Linux options of |argv| into launchOptions, and keeps every
/// word after the program name in launchOptions.arguments for
/// readCommandLine. A value the door cannot use is left out as if not given
/// (--hangup-exit=N outside 0-255) or kept to be refused where it is used
/// (--socket=FD that names no descriptor, --charset=SET that names none).
/// Without --cid, CALLER_ID in the environment is the caller ID of the call.
void readLaunchOptions(int argc, char** argv);
/// Reads /L, /N, /P and /? from the command line.
void readCommandLine();
/// The command-line help on the local screen, then the end.
[[noreturn]] void showCommandLineHelp();

/// The command-line help as plain text lines, for standard output (--help,
/// and /? when the door has no terminal of the sysop's).
std::string commandLineHelpText();
