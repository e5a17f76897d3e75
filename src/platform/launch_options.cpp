// SPDX-License-Identifier: MIT
// What the process was started with: the link options of the command line.

#include "platform/launch_options.h"

#include <string>
#include <string_view>

#include "platform/devices.h"
#include "platform/exit_code.h"

LaunchOptions launchOptions;

namespace {

// Reads "--socket=FD" as a descriptor number; -1 when it is not one.
int descriptorOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int fd = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

}  // namespace

void readLaunchOptions(int argc, char** argv) {
  launchOptions = LaunchOptions{};
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    launchOptions.arguments.emplace_back(word);
    if (word == "--stdio") {
      launchOptions.linkKind = LinkKind::standardIo;
    } else if (word.starts_with("--socket=")) {
      launchOptions.linkKind = LinkKind::socket;
      launchOptions.socketFd = descriptorOf(word.substr(9));
    } else if (word.starts_with("--attach-socket=")) {
      launchOptions.attachSocket = std::string(word.substr(16));
    } else if (word.starts_with("--serial=")) {
      launchOptions.linkKind = LinkKind::serialDevice;
      launchOptions.serialDevice = std::string(word.substr(9));
    } else if (word.starts_with("--charset=")) {
      launchOptions.charsetKnown =
          readCallerCharset(word.substr(10), launchOptions.charset);
    } else if (word.starts_with("--hangup-exit=")) {
      int code = descriptorOf(word.substr(14));
      if (code >= 0 && code <= 255) launchOptions.hangUpExit = code;
    } else if (word == "--telnet-quiet") {
      launchOptions.telnetQuiet = true;
    }
  }
}

bool linkIgnoresPortZero() {
  return launchOptions.linkKind == LinkKind::standardIo ||
         launchOptions.linkKind == LinkKind::socket;
}

bool linkOptionGiven() {
  return launchOptions.linkKind != LinkKind::serialPort;
}

ExitCode hangUpExitCode() {
  if (devices.link.dropsCall()) return ExitCode::normal;
  return static_cast<ExitCode>(launchOptions.hangUpExit);
}
