// SPDX-License-Identifier: MIT
// Tested in tests/ run this program for every scenario; --version in
// tests/release_checks.sh (package).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "attach/client.h"
#include "book/book_command.h"
#include "door/command_line.h"
#include "platform/devices.h"
#include "screen/text_screen.h"
#include "verifier/run.h"

int main(int argc, char** argv) {
  // --version answers before anything starts: no terminal, link or file.
  for (int i = 1; i < argc; i++) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("tolven %s\n", TOLVEN_VERSION);
      return 0;
    }
    if (std::string_view(argv[i]) == "--help" ||
        std::string_view(argv[i]) == "-h") {
      std::fputs(commandLineHelpText().c_str(), stdout);
      return 0;
    }
  }
  // `tolven --book=PATH --show` and `--forget=NAME` are the sysop's look at
  // the caller-ID book: no terminal, link or node.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (bookCommandAsked(arguments)) {
    std::string out;
    std::string err;
    const BookCommandExit code = runBookCommand(arguments, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return static_cast<int>(code);
  }
  // `tolven --attach` and `tolven --list` run the sysop's client instead of
  // a door.
  runAttachClientWhenAsked(argc, argv);
  readLaunchOptions(argc, argv);
  initPlatform();
  // The local console as the door finds it: blank, attribute 7, attached to
  // the sysop's terminal for drawing.
  resetLocalScreen();
  runVerification();
}
