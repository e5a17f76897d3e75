// SPDX-License-Identifier: MIT
#include "testing/attach_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "testing/door_process.h"
#include "testing/spawn.h"

namespace {

// Runs a program on a pty as a client beside a running door and lets a test type at it, read its
// screen and wait for its end. A start function opens the pty and spawns the child; the wait
// functions then loop over a check and a short pump, which gathers the client's output in
// `received` and keeps the door drained. Screen rows are computed from those bytes on demand, and
// `exited` records that the child has been reaped.
bool reapClient(AttachClient& client, int options) {
  if (client.exited || client.pid <= 0) return client.exited;
  int status = 0;
  if (waitpid(client.pid, &status, options) != client.pid) return false;
  client.exited = true;
  // A death by signal is told apart from a normal exit as a shell does it: SIGKILL, signal 9,
  // gives 137.
  client.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// Reads what the client wrote for at most |ms|, draining the door too.
void pump(AttachClient& client, DoorProcess& door, int ms) {
  if (client.master >= 0) {
    pollfd in = {client.master, POLLIN, 0};
    if (poll(&in, 1, ms) > 0) {
      char buffer[65536];
      // One read per poll, since poll only promises that the first will not block.
      ssize_t n = read(client.master, buffer, sizeof buffer);
      if (n > 0) client.received.append(buffer, std::size_t(n));
    }
  }
  collectFor(door, 0);
}

}  // namespace

AttachClient::~AttachClient() {
  if (pid > 0 && !exited) {
    // Only an unreaped child is signalled, as the number of a reaped one may belong to another
    // process by now. The wait that follows blocks, so no zombie stays behind.
    kill(pid, SIGKILL);
    reapClient(*this, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void AttachClient::render(TestTerminal& terminal) const { terminal.feedUtf8(received); }

std::string AttachClient::row(int r) const {
  // Replaying everything into a fresh terminal means an escape sequence split between two reads
  // still renders whole.
  TestTerminal terminal;
  render(terminal);
  return terminal.rowText(r);
}

namespace {

bool spawnClient(AttachClient& client, const std::vector<std::string>& words,
                 const std::vector<std::string>& environment, int columns, int rows) {
  PtyPair pty;
  if (!openPtyPair(pty, false, columns, rows)) {
    ADD_FAILURE() << "pty: " << std::strerror(errno);
    return false;
  }
  // Stored before the spawn, so the destructor closes both ends even if it fails.
  client.master = pty.master;
  client.slave = pty.slave;
  const pid_t pid = spawnOnPty(pty.slaveName, words, environment);
  if (pid < 0) return false;
  client.pid = pid;
  return true;
}

}  // namespace

bool startClient(AttachClient& client, const DoorProcess& door,
                 const std::vector<std::string>& arguments, int columns, int rows) {
  std::vector<std::string> words = {TOLVEN_DOOR};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return spawnClient(client, words, doorEnvironment(door.runtime.path), columns, rows);
}

bool startClientWith(AttachClient& client, const std::vector<std::string>& words,
                     const std::vector<std::string>& environment) {
  return spawnClient(client, words, environment, 80, 25);
}

bool typeAtClient(AttachClient& client, std::string_view bytes) {
  return write(client.master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

bool waitForClientRow(AttachClient& client, DoorProcess& door, int row,
                      std::string_view text, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  // The row is checked before the deadline, so even a timeout of 0 looks once.
  while (client.row(row).find(text) == std::string::npos) {
    if (monotonicNowMs() > deadline) return false;
    pump(client, door, 20);
  }
  return true;
}

bool waitForClientText(AttachClient& client, DoorProcess& door,
                       std::string_view text, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  // Searches the raw bytes: text since erased still matches, text broken up by escape sequences
  // does not.
  while (client.received.find(text) == std::string::npos) {
    if (monotonicNowMs() > deadline) return false;
    pump(client, door, 20);
  }
  return true;
}

bool waitForClientExit(AttachClient& client, DoorProcess& door, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  // Pumping between checks matters, because a client blocked on a full pty could never exit.
  while (!reapClient(client, WNOHANG)) {
    if (monotonicNowMs() > deadline) {
      ADD_FAILURE() << "the client did not end within " << timeoutMs << " ms";
      return false;
    }
    pump(client, door, 10);
  }
  // What it wrote last is still in the pty.
  for (int i = 0; i < 5; i++) pump(client, door, 0);
  return true;
}
