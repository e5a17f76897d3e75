// SPDX-License-Identifier: MIT
#pragma once

// The replacement of a whole small file in one step, as tolven-cid writes
// the node's caller-ID file. The path is a DOS path text, found by
// hostPath; failures give DOS error numbers as in platform/text_files.h.

#include <string_view>

/// Replaces the whole file |dosPath| with |content| atomically: a temporary
/// file in the same directory, flushed and renamed over the old one, which
/// keeps the old file's permissions and, where the process may give it, its
/// owner. A missing file is created with a new file's permissions. A file
/// reached through a symbolic link is replaced where the link points. False,
/// with the DOS error in |dosError|, when it fails; the old file is then
/// untouched.
bool hostReplaceFile(std::string_view dosPath, std::string_view content,
                     int& dosError);
