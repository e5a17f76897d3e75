// SPDX-License-Identifier: MIT
#pragma once

// DOS paths on Linux: a path the BBS or the sysop wrote in DOS form, found
// on the host without regard to the case of its names.

#include <string>
#include <string_view>

/// The host path of |dosPath|: "\" and "/" both separate; a drive prefix
/// "X:" is dropped and the path taken from the root; a relative path stays
/// relative to the current directory. Each component names the entry of
/// that exact name, or else one whose name differs only in the case of a-z;
/// a component with no such entry keeps its name as written.
std::string hostPath(std::string_view dosPath);
