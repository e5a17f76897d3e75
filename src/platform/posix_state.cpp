#include "platform/posix.h"

#include <sys/ioctl.h>

#include "platform/platform.h"

int linkInputFd = -1;
int keyboardFd = -1;
volatile std::sig_atomic_t hangUpSignal = 0;
volatile std::sig_atomic_t terminateSignal = 0;

int (*modemLineRequest)(int, unsigned long, int*) =
    [](int fd, unsigned long request, int* bits) {
      return ioctl(fd, request, bits);
    };

bool hangUpReceived() { return hangUpSignal != 0; }

void endOnTerminateSignal() {
  if (terminateSignal != 0) endProgram(128 + terminateSignal);
}
