// SPDX-License-Identifier: MIT
// Tested in tests/ run this program for every scenario; --version in
// tests/release_checks.sh (package).
#include <cstdio>
#include <string_view>

#include "attach/client.h"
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
