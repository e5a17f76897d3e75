// SPDX-License-Identifier: MIT
// The signals the door acts on: hang-up and termination flags for the
// waits, a redraw on resize, and a crash or a failed allocation that leaves
// the sysop's terminal usable.
// Tested in tests/faults_test.cpp and tests/links_test.cpp (SIGHUP, SIGTERM, a
// crash).

#include "platform/signal_flags.h"

#include <signal.h>
#include <unistd.h>

#include <new>

#include "platform/console.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "platform/sysop_peers.h"

volatile std::sig_atomic_t hangUpSignal = 0;
volatile std::sig_atomic_t terminateSignal = 0;

bool hangUpReceived() { return hangUpSignal != 0; }

void endOnTerminateSignal() {
  if (terminateSignal != 0) endProgram(signalExitCode(terminateSignal), EndCause::signal);
}

namespace {

void onHangUp(int) { hangUpSignal = 1; }
void onTerminate(int signo) { terminateSignal = signo; }
void onResize(int) { terminalResized = 1; }

// A crash leaves the sysop's terminal usable, then ends as it would have.
void onFatal(int signo) {
  restoreTerminalFromSignal();
  if (const SysopPeers* peers = sysopPeers()) peers->removeFromSignal();
  signal(signo, SIG_DFL);
  raise(signo);
}

constexpr int outOfMemory = exitNumber(ExitCode::outOfMemory);

// An allocation that fails ends the run as a failed file operation does,
// with "Runtime error 8" and that code, never with an abort. Nothing is left
// half done: the record is only ever replaced whole by a rename. Should the
// end itself need memory that is not there, the terminal is put back and
// the process leaves at once.
void onAllocationFailure() {
  static bool failing = false;
  if (failing) {
    restoreTerminalFromSignal();
    _exit(outOfMemory);
  }
  failing = true;
  endWithRuntimeError(outOfMemory);
}

void handle(int signo, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume; poll and sleeps return early, so
  // the waits see the flags.
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  std::set_new_handler(onAllocationFailure);
  handle(SIGHUP, onHangUp);
  handle(SIGTERM, onTerminate);
  handle(SIGINT, onTerminate);
  handle(SIGWINCH, onResize);
  signal(SIGPIPE, SIG_IGN);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action = {};
    action.sa_handler = onFatal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signo, &action, nullptr);
  }
}
