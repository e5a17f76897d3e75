// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "cid/hook.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return runHook(parseHookArguments(arguments));
}
