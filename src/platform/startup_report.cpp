// SPDX-License-Identifier: MIT
// A fatal start-up message for the sysop of a door that has no terminal of
// its own: standard error, unless that is the caller's line, and the system
// log.
// Tested in tests/startup_test.cpp
// (FailuresWithoutASysopTerminalGoToStandardError).

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/startup_report.h"
#include "terminal/cp437.h"

namespace {

bool sameFile(int fd, const struct stat& other) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == other.st_dev &&
         st.st_ino == other.st_ino;
}

bool sameFile(int a, int b) {
  struct stat st;
  return fstat(b, &st) == 0 && sameFile(a, st);
}

// True when standard error leads to the caller: the BBS's pty or pipe, the
// socket, or the modem line.
bool errorIsCallerLine() {
  switch (launchOptions.linkKind) {
    case LinkKind::standardIo:
      return sameFile(2, 0) || sameFile(2, 1);
    case LinkKind::socket:
    case LinkKind::connect:
      return launchOptions.socketFd >= 0 && sameFile(2, launchOptions.socketFd);
    case LinkKind::serialDevice: {
      if (launchOptions.serialFd >= 0) return sameFile(2, launchOptions.serialFd);
      struct stat device;
      if (stat(launchOptions.serialDevice.c_str(), &device) == 0 &&
          sameFile(2, device))
        return true;
      break;
    }
    case LinkKind::serialPort:
      break;
  }
  // A modem line handed over on standard error names no port yet.
  const char* name = isatty(2) ? ttyname(2) : nullptr;
  return name != nullptr && std::string_view(name).starts_with("/dev/ttyS");
}

}  // namespace

void reportStartupFailure(int node, std::string_view text) {
  if (devices.console.pollFd() >= 0) return;
  // The message's own line ends go; any other control byte shows as '?'.
  std::string line;
  for (char c : text) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  line = withVisibleControls(line);
  if (!errorIsCallerLine()) {
    std::string message = "tolven: node " + std::to_string(node) + ": " +
                          line + "\n";
    ssize_t ignored = write(2, message.data(), message.size());
    (void)ignored;
  }
  openlog("tolven", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "node %d: %s", node, line.c_str());
  closelog();
}
