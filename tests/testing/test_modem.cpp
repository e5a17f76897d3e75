// SPDX-License-Identifier: MIT
#include "testing/test_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "testing/door_process.h"
#include "testing/spawn.h"

// Plays the modem and the remote caller for a program on a pty's slave, and runs child processes
// beside it. Opening the pty comes first; from then on the serving loop does all the reading,
// passing each chunk to the answering code, which records it and replies on the master. The
// CONNECT reply divides the recorded bytes into commands and what the caller saw. No thread runs
// here, so commands are answered only while a test is inside the serving loop.
TestModem::~TestModem() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool TestModem::open(std::string& why) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    why = std::string("cannot open a pty: ") + strerror(errno);
    return false;
  }
  slaveName = ptsname(master);
  slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    why = std::string("cannot open the pty's slave: ") + strerror(errno);
    return false;
  }
  return true;
}

// A write may take only part of the bytes, so the rest is sent in further rounds. An interrupted
// write is repeated; any other failure drops the remainder silently.
void TestModem::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(master, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
}

void TestModem::ring(const std::optional<std::string>& number,
                     const std::string& name) {
  std::string bytes = "\r\nRING\r\n";
  if (number) {
    bytes += "\r\nDATE = 1221\r\nTIME = 1403\r\nNMBR = " + *number +
             "\r\nNAME = " + name + "\r\n";
  }
  bytes += "\r\nRING\r\n";
  send(bytes);
}

void TestModem::type(std::string_view keys) { send(keys); }

// Commands end with CR. Until CONNECT everything mgetty sends is a command;
// after it, bytes belong to the call and are only recorded.
void TestModem::answer(std::string_view bytes) {
  received += bytes;
  if (connectedAt != std::string::npos) return;
  // |line_| outlives the call, so a command split over two reads, "AT" and then "A" with its CR,
  // is still seen as ATA.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line_ += c;
      continue;
    }
    // Other lines, such as the empty one between CR and LF, are dropped without a reply.
    if (line_.rfind("AT", 0) == 0 || line_.rfind("at", 0) == 0) {
      commands.push_back(line_);
      if (line_ == "ATA" || line_ == "ata") {
        send("\r\nCONNECT 33600\r\n");
        // This is the position just after the CR of ATA. With 10 bytes received earlier and a
        // chunk of "ATA", CR, "XY", it is 16 - 6 + 3 + 1 = 14, so the caller's part begins at
        // "XY".
        connectedAt = received.size() - bytes.size() + i + 1;
        line_.clear();
        return;
      }
      send("\r\nOK\r\n");
    }
    line_.clear();
  }
}

bool TestModem::serveUntil(const std::function<bool()>& done, int timeoutMs) {
  const long long deadline = monotonicNowMs() + timeoutMs;
  for (;;) {
    if (done()) return true;
    const long long left = deadline - monotonicNowMs();
    if (left <= 0) return false;
    pollfd fd = {master, POLLIN, 0};
    // The wait is cut to 50 ms so that |done| is asked again even when the program sends nothing.
    if (poll(&fd, 1, static_cast<int>(left < 50 ? left : 50)) > 0 &&
        (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count > 0) answer(std::string_view(buffer, std::size_t(count)));
    }
  }
}

std::string TestModem::callerReceived() const {
  if (connectedAt == std::string::npos) return "";
  return received.substr(connectedAt);
}

ChildProcess::~ChildProcess() {
  // A pid of -1 must not get through: kill would take it as every process it may signal. An exit
  // code already set means the child was reaped, and its pid may belong to another process.
  if (pid > 0 && exitCode < 0) {
    // The group exists only once the child has called setsid, so the child is also killed by its
    // own pid.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool ChildProcess::start(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& env,
                         const std::string& outputFile) {
  const int out =
      ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return false;
  ChildSetup child;
  child.words = {program};
  child.words.insert(child.words.end(), arguments.begin(), arguments.end());
  // |env| replaces inherited entries of the same name.
  child.environment = env;
  // Only the names before "=" are compared: an inherited TERM=xterm is left out when |env| has
  // TERM=dumb.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    const std::string_view name = inherited.substr(0, inherited.find('='));
    bool replaced = false;
    for (const std::string& added : env) {
      replaced = replaced || std::string_view(added).substr(0, added.find('=')) == name;
    }
    if (!replaced) child.environment.emplace_back(inherited);
  }
  child.out = child.err = out;
  pid = spawnChild(child);
  close(out);
  return pid > 0;
}

bool ChildProcess::ended() {
  if (exitCode >= 0) return true;
  int status = 0;
  // waitpid gives 0 while the child still runs, which counts as not ended.
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  // A child killed by signal 9 gives 137.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // What the process left in its group goes with it.
  kill(-pid, SIGKILL);
  return true;
}
