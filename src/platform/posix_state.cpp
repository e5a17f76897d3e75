/*
 * Holds the input descriptors and signal flags platform code shares, and ends the program once a
 * termination signal is flagged.
 */
#include "platform/posix.h"

#include "platform/platform.h"

int linkInputFd = -1;
int keyboardFd = -1;
volatile std::sig_atomic_t hangUpSignal = 0;
volatile std::sig_atomic_t terminateSignal = 0;

bool hangUpReceived() { return hangUpSignal != 0; }

void endOnTerminateSignal() {
  if (terminateSignal != 0) endProgram(signalExitCode(terminateSignal));
}
