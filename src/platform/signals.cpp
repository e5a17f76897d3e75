// SPDX-License-Identifier: MIT
#include "platform/posix.h"

#include <poll.h>
#include <sys/ioctl.h>

#include "platform/platform.h"

volatile std::sig_atomic_t hangUpSignal = 0;
volatile std::sig_atomic_t terminateSignal = 0;

int (*modemLineRequest)(int, unsigned long, int*) =
    [](int fd, unsigned long request, int* bits) {
      return ioctl(fd, request, bits);
    };

bool hangUpReceived() { return hangUpSignal != 0; }

void endOnTerminateSignal() {
  if (terminateSignal != 0) endProgram(signalExitCode(terminateSignal));
}

int waitForInput(std::initializer_list<int> fds, int timeoutMs) {
  struct pollfd watched[4];
  nfds_t count = 0;
  for (int fd : fds) {
    if (fd >= 0 && count < sizeof watched / sizeof watched[0]) {
      watched[count].fd = fd;
      watched[count].events = POLLIN;
      watched[count].revents = 0;
      count++;
    }
  }
  return poll(watched, count, timeoutMs);
}
