// SPDX-License-Identifier: MIT
#pragma once

// Runs a built program to its end with its output captured, and hands a
// directory tree to another user.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  bool exited = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Runs |program| with |arguments| and the test's environment plus |env|
/// ("NAME=value" each), standard input from /dev/null, and waits at most
/// |timeoutMs| for it to end (then kills it; exited stays false).
ProgramRun runProgram(const std::string& program,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& env = {},
                      int timeoutMs = 10000);

/// Gives |path| and everything below it to |uid|:|gid|. False on a failure.
bool chownTree(const std::string& path, uid_t uid, gid_t gid);
