// SPDX-License-Identifier: MIT
// The caller's line a DOOR32.SYS drop file hands over as an open
// descriptor.
// Tested in tests/door32_test.cpp.

#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

}  // namespace

bool adoptInheritedLink(int commType, int handle) {
  if (linkOptionGiven()) return true;
  if (commType == 2 && isStreamSocket(handle)) {
    launchOptions.linkKind = LinkKind::socket;
    launchOptions.socketFd = handle;
    devices.link = socketLink;
    return true;
  }
  if (commType == 1 && handle >= 0 && isatty(handle)) {
    launchOptions.linkKind = LinkKind::serialDevice;
    launchOptions.serialDevice = "/proc/self/fd/" + std::to_string(handle);
    devices.link = serialLink;
    return true;
  }
  // The caller is on standard input and output then; a terminal there is
  // the caller's, no sysop terminal.
  if (devices.console.pollFd() >= 0) devices.console.restore();
  launchOptions.linkKind = LinkKind::standardIo;
  devices.link = stdioLink;
  return false;
}
