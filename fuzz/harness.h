// SPDX-License-Identifier: MIT
#pragma once

// What the fuzz targets share: a fresh program state on the fake platform,
// a scratch directory as the working directory for the files a reader
// takes, and a way to report a broken property as a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// resetProgramState, the door's defaults for node 1 of "TOLVE", the status
/// line off, a caller who logged on at the fake clock's start with hours
/// left, and, unless |localMode|, the caller's port open on the fake line.
/// The first call also makes a scratch directory the working directory.
void startFuzzSession(bool localMode);

/// Sets the fake clock back to the session's start, with the last activity
/// there too, so that no run of a target reaches a time or idle limit.
void rewindClock();

/// Writes |bytes| to |name| in the working directory (the scratch
/// directory from the first call of any of these on).
void putFile(const char* name, std::string_view bytes);
/// The whole file, or an empty text when it cannot be read.
std::string getFile(const char* name);
void removeFile(const char* name);

/// Queues local keys for the prompts a target passes through.
void queueLocalKeys(char key, std::size_t count);

/// Screen memory, window, cursor and textAttr as one text, for comparing
/// the local screens of two runs.
std::string screenSnapshot();

/// A property of the code under test did not hold: says which and aborts,
/// which the fuzzer reports as a crash with its input.
[[noreturn]] void propertyFailed(const char* what);
