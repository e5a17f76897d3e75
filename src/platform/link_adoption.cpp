// SPDX-License-Identifier: MIT
// The caller's line a DOOR32.SYS drop file hands over as an open
// descriptor.
// Tested in tests/door32_test.cpp.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/links.h"

namespace {

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
         type == SOCK_STREAM;
}

// True when |fd| is the terminal on the door's standard input or output:
// the same device, whatever name it was opened by.
bool isStandardTerminal(int fd) {
  struct stat line;
  if (fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode)) return false;
  for (int standard : {0, 1}) {
    struct stat st;
    if (fstat(standard, &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == line.st_rdev)
      return true;
  }
  return false;
}

// The name of the terminal |fd| for the sysop's messages.
std::string terminalName(int fd) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0) return name;
  return "descriptor " + std::to_string(fd);
}

void useLink(LinkKind kind, const LinkDevice& link) {
  launchOptions.linkKind = kind;
  devices.link = withCharsetOfOptions(link);
}

}  // namespace

bool adoptInheritedLink(int commType, int handle) {
  if (linkOptionGiven()) return true;
  if (commType == 2 && isStreamSocket(handle)) {
    launchOptions.socketFd = handle;
    launchOptions.bbsStream = true;
    useLink(LinkKind::socket, socketLink);
    return true;
  }
  if (commType == 1 && handle >= 0 && isatty(handle)) {
    // A BBS that runs the door on the modem line itself (a USB modem, say,
    // that the console check could not tell from a sysop's terminal).
    if (isStandardTerminal(handle)) releaseSysopTerminal();
    launchOptions.serialFd = handle;
    launchOptions.serialDevice = terminalName(handle);
    useLink(LinkKind::serialDevice, serialLink);
    return true;
  }
  // The caller is on standard input and output then; a terminal there is
  // the caller's, no sysop terminal.
  releaseSysopTerminal();
  setSysopTerminal(false);
  useLink(LinkKind::standardIo, stdioLink);
  return false;
}
