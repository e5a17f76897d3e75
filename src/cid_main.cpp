// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp and tests/mgetty_test.cpp run this program.
#include <string>
#include <vector>

#include "cid/hook.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return runHook(parseHookArguments(arguments));
}
