// SPDX-License-Identifier: MIT
#pragma once

// The terminal `tolven --attach` runs on: raw mode and back, its size, the
// signals that resize or end the client, and the waits on its keyboard.

#include <cstddef>
#include <string_view>

/// Puts standard input in raw mode when it is a terminal. True when it did.
bool enterRawTerminal();
/// Puts the terminal back as enterRawTerminal found it.
void restoreClientTerminal();
/// The size of the terminal on standard output; |columns| and |rows| are
/// left as they are when it does not say.
void readClientTerminalSize(int& columns, int& rows);
/// Installs the handlers of SIGWINCH and of SIGTERM, SIGHUP and SIGINT, and
/// ignores SIGPIPE.
void watchClientSignals();
/// True once after each SIGWINCH.
bool takeResize();
/// The signal that asks the client to end, or 0.
int stopSignal();
/// Writes all of |bytes| to standard output, waiting for room.
void writeToTerminal(std::string_view bytes);
/// Reads at most |size| bytes of the keyboard (standard input). The count,
/// 0 at its end, -1 on an error.
long readKeyboard(char* bytes, std::size_t size);
/// Waits without limit for the keyboard or socket |fd|. False when a signal
/// cut the wait short; else |keyboard| and |socket| say which has input.
bool waitKeyboardOrSocket(int fd, bool& keyboard, bool& socket);
