// SPDX-License-Identifier: MIT
// The terminal `tolven --attach` runs on.
// Tested in tests/attach_test.cpp and tests/attach_trust_test.cpp.

#include "platform/client_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The handlers only store into these flags, since little else is allowed inside a signal handler;
// takeResize and stopSignal read them later, outside it.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopSignalNumber = 0;

void onResize(int) { resized = 1; }
void onStop(int signo) { stopSignalNumber = signo; }

// True only once raw mode has been set, so restoreClientTerminal never applies a |saved| that was
// not filled in.
bool raw = false;
struct termios saved;

}  // namespace

bool enterRawTerminal() {
  if (!isatty(0) || tcgetattr(0, &saved) != 0) return false;
  struct termios mode = saved;
  cfmakeraw(&mode);
  // A read returns as soon as one byte is there, with no timer.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  raw = tcsetattr(0, TCSADRAIN, &mode) == 0;
  return raw;
}

void restoreClientTerminal() {
  if (raw) tcsetattr(0, TCSADRAIN, &saved);
}

void readClientTerminalSize(int& columns, int& rows) {
  struct winsize size = {};
  // A terminal may report 0 by 0; that counts as not knowing.
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
}

void watchClientSignals() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onResize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = onStop;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) sigaction(signo, &action, nullptr);
  // Writing to a closed pipe or socket then fails with EPIPE instead of killing the client before
  // it restores the terminal.
  signal(SIGPIPE, SIG_IGN);
}

bool takeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

int stopSignal() { return stopSignalNumber; }

void writeToTerminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(1, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // Output is full: wait up to a second for room, then try the same bytes again.
      struct pollfd out = {1, POLLOUT, 0};
      poll(&out, 1, 1000);
    } else {
      return;
    }
  }
}

long readKeyboard(char* bytes, std::size_t size) { return read(0, bytes, size); }

bool waitKeyboardOrSocket(int fd, bool& keyboard, bool& socket) {
  struct pollfd fds[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
  if (poll(fds, 2, -1) < 0) return false;
  // Any event counts, hangup and error included, so that the caller's next read finds the end.
  keyboard = fds[0].revents != 0;
  socket = fds[1].revents != 0;
  return true;
}
