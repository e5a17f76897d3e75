// SPDX-License-Identifier: MIT
// Tested in src/platform/link_*_test.cpp and clock_test.cpp.
#include "platform/input_wait.h"

#include <poll.h>

int waitForInput(std::initializer_list<int> fds, int timeoutMs) {
  struct pollfd watched[4];
  nfds_t count = 0;
  for (int fd : fds) {
    // Negative descriptors are skipped, and after four valid ones the rest go unwatched.
    if (fd >= 0 && count < sizeof watched / sizeof watched[0]) {
      watched[count].fd = fd;
      watched[count].events = POLLIN;
      watched[count].revents = 0;
      count++;
    }
  }
  // With a count of 0 this is a plain sleep of timeoutMs.
  return poll(watched, count, timeoutMs);
}
