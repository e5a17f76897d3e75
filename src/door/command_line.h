// SPDX-License-Identifier: MIT
#pragma once

// The DOS-style command line: /L, /N<node>, /P<path> and /?.

/// Reads /L, /N, /P and /? from the command line.
void readCommandLine();
/// The command-line help on the local screen, then the end.
[[noreturn]] void showCommandLineHelp();
