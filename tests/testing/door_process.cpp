// SPDX-License-Identifier: MIT
#include "testing/door_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "testing/spawn.h"

namespace {

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends what |fd| has now to |out|. False at its end (EOF, or EIO on a
// pty master whose slave is gone).
bool drain(int fd, std::string& out) {
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, std::size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// Waits at most |ms| for output on either of the door's outputs, or for
// its end, and reads what came. A descriptor at its end is closed so later
// polls skip it.
void pollOutputs(DoorProcess& door, int ms) {
  pollfd fds[3];
  int count = 0;
  if (door.callerReadFd >= 0) fds[count++] = {door.callerReadFd, POLLIN, 0};
  if (door.sysopFd >= 0) fds[count++] = {door.sysopFd, POLLIN, 0};
  if (door.pidFd >= 0 && !door.exited) fds[count++] = {door.pidFd, POLLIN, 0};
  if (count == 0) return;
  if (poll(fds, nfds_t(count), ms) <= 0) return;
  for (int i = 0; i < count; ++i) {
    if (!fds[i].revents || fds[i].fd == door.pidFd) continue;
    if (fds[i].fd == door.callerReadFd) {
      if (!drain(door.callerReadFd, door.callerReceived)) {
        // The pipe pair's write end stays open for the test to type on.
        if (door.callerReadFd == door.callerFd) door.callerFd = -1;
        closeFd(door.callerReadFd);
      }
    } else if (!drain(door.sysopFd, door.sysopReceived)) {
      closeFd(door.sysopFd);
    }
  }
}

bool reap(DoorProcess& door, int options) {
  if (door.exited || door.pid <= 0) return door.exited;
  int status = 0;
  pid_t got = waitpid(door.pid, &status, options);
  if (got != door.pid) return false;
  door.exited = true;
  if (WIFEXITED(status)) door.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) door.exitCode = 128 + WTERMSIG(status);
  return true;
}

bool writeAll(DoorProcess& door, int fd, std::string_view bytes) {
  int64_t deadline = monotonicNowMs() + 10000;
  while (!bytes.empty()) {
    if (fd < 0) return false;
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(std::size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (monotonicNowMs() > deadline) {
      ADD_FAILURE() << "the door takes no more input";
      return false;
    }
    // Keep reading while the door cannot take more, so that a door
    // blocked on its own output never deadlocks with the test.
    pollOutputs(door, 5);
  }
  return true;
}

}  // namespace

DoorProcess::~DoorProcess() {
  if (pid > 0 && !exited) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    reap(*this, 0);
  }
  if (callerReadFd != callerFd) closeFd(callerReadFd);
  closeFd(callerFd);
  callerReadFd = -1;
  closeFd(ptySlaveFd);
  closeFd(sysopFd);
  closeFd(sysopSlaveFd);
  closeFd(pidFd);
}

namespace {

// A connected loopback TCP pair whose ends both have small receive buffers,
// set before the connection so that the windows stay small: what the caller
// sends passes only as fast as the door reads it.
bool tcpPair(int& caller, int& doorEnd) {
  caller = doorEnd = -1;
  const int small = 4096;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bool ok = listener >= 0 &&
            setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small,
                       sizeof small) == 0 &&
            bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                        &size) == 0;
  if (ok) {
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = caller >= 0 &&
         setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0 &&
         connect(caller, reinterpret_cast<sockaddr*>(&address), size) == 0;
  }
  if (ok) doorEnd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (listener >= 0) close(listener);
  if (doorEnd >= 0) return true;
  if (caller >= 0) close(caller);
  caller = -1;
  return false;
}

}  // namespace

namespace {

// The door's ends of the caller's line: what it gets as its standard input,
// output and error and as descriptor 3 (-1: as spawnChild leaves them), the
// test's copies of them to close once the door has its own, and the link
// option that names the line.
struct CallerEnds {
  int in = -1;
  int out = -1;
  int err = -1;
  int fd3 = -1;
  int closeAfter[2] = {-1, -1};
  /// The caller's pty becomes the door's controlling terminal, as under a
  /// BBS, so that its hang-up sends SIGHUP.
  bool controlling = false;
  std::string option;
};

// --stdio on a pipe pair.
bool pipeLine(DoorProcess& door, CallerEnds& ends) {
  int toDoor[2], fromDoor[2];
  if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  ends.in = ends.closeAfter[0] = toDoor[0];
  ends.out = ends.closeAfter[1] = fromDoor[1];
  door.callerFd = toDoor[1];
  door.callerReadFd = fromDoor[0];
  ends.option = "--stdio";
  return true;
}

// --socket=3 on a socket pair, or on a loopback TCP connection.
bool socketLine(DoorProcess& door, CallerEnds& ends, bool tcp) {
  int caller = -1, doorEnd = -1;
  if (tcp) {
    if (!tcpPair(caller, doorEnd)) {
      ADD_FAILURE() << "loopback TCP: " << std::strerror(errno);
      return false;
    }
  } else {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ADD_FAILURE() << "socketpair: " << std::strerror(errno);
      return false;
    }
    caller = pair[0];
    doorEnd = pair[1];
  }
  door.callerFd = door.callerReadFd = caller;
  ends.fd3 = ends.closeAfter[0] = doorEnd;
  ends.option = "--socket=3";
  return true;
}

// A pty whose master the test holds: named by --serial (raw, as a serial
// line), or the door's standard input, output and error (cooked, as a BBS
// leaves a new pty), then with --stdio as its controlling terminal or named
// by --serial as well.
bool ptyLine(DoorProcess& door, CallerEnds& ends, CallerLink link) {
  const bool onStandardIo = link != CallerLink::pty;
  PtyPair pty;
  if (!openPtyPair(pty, !onStandardIo)) {
    ADD_FAILURE() << "pty: " << std::strerror(errno);
    return false;
  }
  door.ptyName = pty.slaveName;
  door.callerFd = door.callerReadFd = pty.master;
  door.ptySlaveFd = pty.slave;
  if (onStandardIo) ends.in = ends.out = ends.err = pty.slave;
  ends.controlling = link == CallerLink::stdioPty;
  ends.option = link == CallerLink::stdioPty ? "--stdio" : "--serial=" + door.ptyName;
  return true;
}

bool callerLine(DoorProcess& door, CallerEnds& ends, CallerLink link) {
  switch (link) {
    case CallerLink::none:
      return true;
    case CallerLink::pipe:
      return pipeLine(door, ends);
    case CallerLink::socket:
    case CallerLink::tcpSocket:
      return socketLine(door, ends, link == CallerLink::tcpSocket);
    case CallerLink::pty:
    case CallerLink::stdioPty:
    case CallerLink::serialStdioPty:
      return ptyLine(door, ends, link);
  }
  return false;
}

}  // namespace

void launchAsUser(DoorLaunch& launch, uid_t uid, gid_t gid) {
  std::vector<std::string> words = {"--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid),
                                    "--clear-groups", launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  launch.program = "/usr/bin/setpriv";
  launch.arguments = std::move(words);
}

bool launchDoor(DoorProcess& door, const DoorLaunch& launch) {
  // The test writes to lines whose door may have ended or hung up: such a
  // write fails (EPIPE) and the test says so; it never ends the test binary.
  signal(SIGPIPE, SIG_IGN);
  CallerEnds ends;
  if (!callerLine(door, ends, launch.link)) return false;

  ChildSetup child;
  child.words.push_back(launch.program);
  child.words.insert(child.words.end(), launch.arguments.begin(), launch.arguments.end());
  if (launch.linkOption && !ends.option.empty()) child.words.push_back(ends.option);
  if (launch.sysopTerminal) {
    // The child opens the slave by name to make it its controlling
    // terminal. The test keeps its own handle until the door has ended:
    // a master without any slave open reads as ended.
    PtyPair sysop;
    if (!openPtyPair(sysop, false)) {
      ADD_FAILURE() << "sysop pty: " << std::strerror(errno);
      return false;
    }
    door.sysopFd = sysop.master;
    door.sysopSlaveFd = sysop.slave;
    child.controllingTty = sysop.slaveName;
    setNonBlocking(door.sysopFd);
  }
  if (door.callerFd >= 0) setNonBlocking(door.callerFd);
  if (door.callerReadFd >= 0) setNonBlocking(door.callerReadFd);

  child.in = ends.in;
  child.out = ends.out;
  child.err = ends.err;
  child.fd3 = launch.inheritedFd >= 0 ? launch.inheritedFd : ends.fd3;
  child.stdinControlling = ends.controlling;
  int errorFd = -1;
  if (!launch.errorFile.empty()) {
    errorFd = open(launch.errorFile.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errorFd < 0) {
      ADD_FAILURE() << launch.errorFile << ": " << std::strerror(errno);
      return false;
    }
    child.err = errorFd;
  }
  child.environment = doorEnvironment(door.runtime.path, launch.environment);
  child.directory = launch.workDir.empty() ? "." : launch.workDir;

  const pid_t pid = spawnChild(child);
  if (errorFd >= 0) close(errorFd);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  door.pid = pid;
  // Close-on-exec as every pidfd is.
  door.pidFd = int(syscall(SYS_pidfd_open, pid, 0));
  for (int fd : ends.closeAfter)
    if (fd >= 0) close(fd);
  return true;
}

std::string asanOptionsWithPreload() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string entry = "ASAN_OPTIONS=";
  if (inherited != nullptr && *inherited != '\0') entry += std::string(inherited) + ":";
  return entry + "verify_asan_link_order=0";
}

std::vector<std::string> doorEnvironment(const std::string& runtimeDir,
                                         const std::vector<std::string>& extra) {
  const auto given = [&](std::string_view name) {
    for (const std::string& added : extra) {
      if (std::string_view(added).substr(0, added.find('=')) == name) return true;
    }
    return false;
  };
  // The launch's entries replace inherited ones of the same name, and every
  // door has a runtime directory of its own unless the test names one (two
  // doors on one).
  std::vector<std::string> environment = extra;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    const std::string_view name = inherited.substr(0, inherited.find('='));
    if (name != "XDG_RUNTIME_DIR" && !given(name)) environment.push_back(*entry);
  }
  if (!given("XDG_RUNTIME_DIR")) environment.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  return environment;
}

std::string attachSocketOf(const DoorProcess& door, int node) {
  return door.runtime.path + "/tolven/node" + std::to_string(node) + ".sock";
}

bool writeCaller(DoorProcess& door, std::string_view bytes) {
  return writeAll(door, door.callerFd, bytes);
}

bool writeSysop(DoorProcess& door, std::string_view bytes) {
  return writeAll(door, door.sysopFd, bytes);
}

void collectFor(DoorProcess& door, int ms) {
  int64_t deadline = monotonicNowMs() + ms;
  for (int64_t left = ms; left > 0; left = deadline - monotonicNowMs()) {
    // An ended door sends no more; its end keeps the poll from waiting.
    pollfd end = {door.pidFd, POLLIN, 0};
    if (door.exited || (door.pidFd >= 0 && poll(&end, 1, 0) > 0)) {
      pollOutputs(door, 0);
      return;
    }
    pollOutputs(door, int(left));
  }
}

namespace {

bool waitFor(DoorProcess& door, const std::string& received,
             std::string_view text, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  while (received.find(text) == std::string::npos) {
    int64_t left = deadline - monotonicNowMs();
    if (left <= 0) return false;
    // An ended door sends no more.
    if (reap(door, WNOHANG)) {
      pollOutputs(door, 0);
      return received.find(text) != std::string::npos;
    }
    pollOutputs(door, int(left < 20 ? left : 20));
  }
  return true;
}

}  // namespace

bool waitForCaller(DoorProcess& door, std::string_view text, int timeoutMs) {
  return waitFor(door, door.callerReceived, text, timeoutMs);
}

bool waitForSysop(DoorProcess& door, std::string_view text, int timeoutMs) {
  return waitFor(door, door.sysopReceived, text, timeoutMs);
}

namespace {

// Bytes written to the door on the caller's line that it has not read yet;
// -1 when that cannot be told.
int callerBytesUnread(const DoorProcess& door) {
  int count = -1;
  if (door.ptySlaveFd >= 0) {
    if (ioctl(door.ptySlaveFd, FIONREAD, &count) != 0) return -1;
  } else if (door.callerFd >= 0 && door.callerFd == door.callerReadFd) {
    // A socket: what it sent and the door has not received.
    if (ioctl(door.callerFd, SIOCOUTQ, &count) != 0) return -1;
  } else if (door.callerFd >= 0) {
    // The write end of a pipe tells what is in the pipe.
    if (ioctl(door.callerFd, FIONREAD, &count) != 0) return -1;
  }
  return count;
}

int sysopBytesUnread(const DoorProcess& door) {
  int count = -1;
  if (door.sysopSlaveFd < 0 ||
      ioctl(door.sysopSlaveFd, FIONREAD, &count) != 0) {
    return -1;
  }
  return count;
}

bool waitForNoneUnread(DoorProcess& door, int (*unread)(const DoorProcess&),
                       int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  for (;;) {
    int left = unread(door);
    if (left == 0) return true;
    if (left < 0 || reap(door, WNOHANG) || monotonicNowMs() > deadline) return false;
    // Nothing tells when the door reads; look again soon.
    pollOutputs(door, 2);
  }
}

// How often the door went to sleep of its own accord so far (a poll, a
// read or a sleep that blocked); -1 once it is gone.
long sleepsOf(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return -1;
  long count = -1;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) break;
  }
  std::fclose(file);
  return count;
}

// The system call the door is blocked in and its first three arguments;
// empty while it runs or once it is gone.
std::string blockedIn(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return "";
  char call[32] = "", first[32] = "", second[32] = "", third[32] = "";
  const int got = std::fscanf(file, "%31s %31s %31s %31s", call, first,
                              second, third);
  std::fclose(file);
  // "running", or "-1 SP PC" outside any system call.
  if (got < 4 || call[0] < '0' || call[0] > '9') return "";
  return std::string(call) + " " + first + " " + second + " " + third;
}

}  // namespace

DoorWait waitForDoorIdle(DoorProcess& door, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  std::string seen;
  while (monotonicNowMs() <= deadline && !reap(door, WNOHANG)) {
    const long sleeps = sleepsOf(door.pid);
    const std::string call = blockedIn(door.pid);
    if (!call.empty() && call == seen) return {call, sleeps};
    seen = call;
    pollOutputs(door, 5);
  }
  return {};
}

bool waitForDoorBackIn(DoorProcess& door, const DoorWait& wait,
                       int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  while (monotonicNowMs() <= deadline && !reap(door, WNOHANG)) {
    const long sleeps = sleepsOf(door.pid);
    if (sleeps > wait.sleeps && blockedIn(door.pid) == wait.call) {
      // What it sent before it blocked is read too.
      pollOutputs(door, 0);
      return true;
    }
    pollOutputs(door, 2);
  }
  return false;
}

bool waitForCallerInputRead(DoorProcess& door, int timeoutMs) {
  return waitForNoneUnread(door, callerBytesUnread, timeoutMs);
}

bool waitForSysopInputRead(DoorProcess& door, int timeoutMs) {
  return waitForNoneUnread(door, sysopBytesUnread, timeoutMs);
}

void closeCaller(DoorProcess& door) {
  if (door.callerReadFd != door.callerFd) closeFd(door.callerReadFd);
  closeFd(door.callerFd);
  door.callerReadFd = -1;
  closeFd(door.ptySlaveFd);
}

std::string activityLog(const std::string& node) {
  return readFile(node + "/ACTIVITY.LOG");
}

bool waitForLog(DoorProcess& door, const std::string& node,
                const std::string& text, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (activityLog(node).find(text) != std::string::npos) return true;
    collectFor(door, 20);
  }
  return false;
}

bool hasEnded(const DoorProcess& door) {
  siginfo_t info = {};
  return waitid(P_PID, id_t(door.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == door.pid;
}

long processStatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = field + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

bool waitForExit(DoorProcess& door, int timeoutMs) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  while (!reap(door, WNOHANG)) {
    if (monotonicNowMs() > deadline) {
      kill(-door.pid, SIGKILL);
      reap(door, 0);
      door.exitCode = -1;
      ADD_FAILURE() << "the door did not end within " << timeoutMs << " ms";
      return false;
    }
    pollOutputs(door, 10);
  }
  // What the door wrote before it ended is still in the line.
  pollOutputs(door, 0);
  if (door.callerReadFd >= 0) drain(door.callerReadFd, door.callerReceived);
  if (door.sysopFd >= 0) drain(door.sysopFd, door.sysopReceived);
  return true;
}

void signalDoor(DoorProcess& door, int signal) {
  if (door.pid > 0 && !door.exited) kill(-door.pid, signal);
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool waitForCount(DoorProcess& door, const std::string& text, int count,
                  int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (countOf(door.callerReceived, text) >= std::size_t(count)) return true;
    if (door.exited) return false;
    collectFor(door, 20);
  }
  return false;
}

int64_t monotonicNowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
