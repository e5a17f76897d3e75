// SPDX-License-Identifier: MIT
// What a hostile caller's flood costs the door. The door waits at its
// closing pause for a caller on a socket pair who never reads a byte, and
// the caller sends, for a few seconds:
//   - telnet option toggles, IAC DO ECHO and IAC DONT ECHO without end,
//     each of which the door answers;
//   - byte 0x80 without end to a door run with --charset=utf8, a UTF-8
//     continuation byte that begins no character and so makes no key.
// Each is measured against the same door fed nothing for as long: the
// door's peak resident memory (VmHWM) at the end of the flood, then the
// time from SIGTERM, sent while the flood goes on, to the door's end.
// Each figure is printed with its ratio to that baseline of the same run.
// A door that grows past 1 GiB stops the flood early; one that has not
// ended 10 s after SIGTERM is killed, and its time shows as "> 10000".
//
// Usage: caller_flood [seconds]   (3 by default)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

const std::string pauseText = "Press Any Key";
constexpr long floodCeilingKb = 1L << 20;
constexpr int terminateLimitMs = 10000;

bool ended(const DoorProcess& door, int waitMs) {
  pollfd end = {door.pidFd, POLLIN, 0};
  return poll(&end, 1, waitMs) > 0;
}

// Sends |pattern| again and again on |fd|, waiting for room each time,
// until |stop| is set or the line ends: the line never runs dry. The bytes
// sent go to |sent|.
void flood(int fd, const std::string& pattern, const std::atomic<bool>& stop,
           std::atomic<long long>& sent) {
  while (!stop) {
    const ssize_t n = send(fd, pattern.data(), pattern.size(), MSG_NOSIGNAL);
    if (n > 0) sent += n;
    else if (n < 0 && errno != EINTR) return;
  }
}

struct Figures {
  bool ok = false;
  long peakKb = -1;
  double floodMbPerSecond = 0;
  double terminateMs = -1;  // -1: not ended within terminateLimitMs
  int exitCode = -1;
};

// One door at its closing pause, fed |pattern| (nothing when empty) for
// |seconds|, then ended by SIGTERM while the feed goes on.
Figures run(const std::vector<std::string>& arguments,
            const std::string& pattern, int seconds) {
  Figures figures;
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  launch.arguments = arguments;
  launch.link = CallerLink::socket;
  if (!launchDoor(door, launch)) return figures;
  if (!waitForCaller(door, pauseText, 30000)) return figures;
  // The caller never reads again; a deep send buffer keeps the door's
  // input full however fast it reads.
  const int deep = 4 << 20;
  setsockopt(door.callerFd, SOL_SOCKET, SO_SNDBUF, &deep, sizeof deep);
  fcntl(door.callerFd, F_SETFL, fcntl(door.callerFd, F_GETFL) & ~O_NONBLOCK);
  std::atomic<bool> stop = false;
  std::atomic<long long> sent = 0;
  std::thread feeder;
  if (!pattern.empty()) {
    feeder = std::thread(flood, door.callerFd, std::cref(pattern),
                         std::cref(stop), std::ref(sent));
  }

  const int64_t start = monotonicNowMs();
  const int64_t until = start + seconds * 1000;
  while (monotonicNowMs() < until && !ended(door, 100)) {
    if (processStatusKb(door.pid, "VmRSS") > floodCeilingKb) break;
  }
  const double floodSeconds = double(monotonicNowMs() - start) / 1000;
  figures.floodMbPerSecond = double(sent) / floodSeconds / 1e6;
  figures.peakKb = processStatusKb(door.pid, "VmHWM");

  const auto terminated = std::chrono::steady_clock::now();
  kill(door.pid, SIGTERM);
  if (ended(door, terminateLimitMs)) {
    figures.terminateMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - terminated)
                              .count();
  } else {
    kill(door.pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(door.pid, &status, 0) == door.pid) {
    door.exited = true;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                                         : 128 + WTERMSIG(status);
  }
  stop = true;
  // The door's end ends the feeder's send.
  if (feeder.joinable()) feeder.join();
  figures.ok = true;
  return figures;
}

std::string repeated(const std::string& unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text;
}

void print(const char* name, const Figures& f, const Figures& baseline) {
  if (!f.ok) {
    std::printf("%-44s the run failed\n", name);
    return;
  }
  std::printf("%-44s peak %8.2f MiB (x%7.2f)", name, double(f.peakKb) / 1024,
              double(f.peakKb) / double(baseline.peakKb));
  if (f.terminateMs < 0) {
    std::printf("  SIGTERM to end   > %d ms (not ended)", terminateLimitMs);
  } else {
    std::printf("  SIGTERM to end %7.2f ms (x%6.2f)", f.terminateMs,
                baseline.terminateMs > 0 ? f.terminateMs / baseline.terminateMs
                                         : 0.0);
  }
  std::printf("  exit %d", f.exitCode);
  if (f.floodMbPerSecond > 0)
    std::printf("  fed %.1f MB/s", f.floodMbPerSecond);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string toggles =
      repeated(std::string("\xff\xfd\x01\xff\xfe\x01", 6), 65532);
  const std::string continuation(65536, '\x80');

  const Figures telnetIdle = run({}, "", seconds);
  const Figures telnetFlood = run({}, toggles, seconds);
  const Figures utf8Idle = run({"--charset=utf8"}, "", seconds);
  const Figures utf8Flood = run({"--charset=utf8"}, continuation, seconds);

  std::printf("door at its closing pause on a socket pair, %d s of feed:\n",
              seconds);
  print("fed nothing (baseline 1)", telnetIdle, telnetIdle);
  print("IAC DO ECHO / IAC DONT ECHO, never read", telnetFlood, telnetIdle);
  print("--charset=utf8, fed nothing (baseline 2)", utf8Idle, utf8Idle);
  print("--charset=utf8, 0x80 without end", utf8Flood, utf8Idle);
  return telnetIdle.ok && telnetFlood.ok && utf8Idle.ok && utf8Flood.ok ? 0 : 1;
}
