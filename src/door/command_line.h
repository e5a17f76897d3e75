// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The DOS-style command line: /L, /N<node>, /P<path> and /?.

/// Reads /L, /N, /P and /? from the command line.
void readCommandLine();
/// The command-line help on the local screen (on standard output when the
/// door has no terminal of the sysop's), then the end with 0.
[[noreturn]] void showCommandLineHelp();

/// The command-line help as plain text lines, for standard output.
std::string commandLineHelpText();
