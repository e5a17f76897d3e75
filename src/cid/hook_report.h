// SPDX-License-Identifier: MIT
#pragma once

// How tolven-cid tells the sysop what it did and what failed: standard error
// (the console, under mgetty) and the system log, with nothing in a message
// that could steer a terminal. Tested end to end in tests/cid_hook_test.cpp.

#include <string>
#include <string_view>

/// |text| with every byte that could steer a terminal made a "?": control
/// bytes, DEL and every byte from 128 on.
std::string printable(std::string_view text);

/// "tolven-cid: |message|" (made printable) on standard error and the same
/// in the system log, at error level when |error|, else notice.
void hookReport(bool error, const std::string& message);

/// hookReport of a failure.
void hookFail(const std::string& message);

/// The words for a DOS error number of the platform's file operations.
std::string dosErrorText(int dosError);
