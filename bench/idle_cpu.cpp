// SPDX-License-Identifier: MIT
// CPU used by the door while it waits for a key: the caller on a socket sits
// at the yes/no bar, and the door's CPU time over the wall time is compared
// with a loop that polls without pause, the way a key wait could be built.
//
// Usage: idle_cpu [seconds]   (20 by default)

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Time process |pid| ran on a processor, in seconds: in nanoseconds from
// schedstat where the kernel keeps it, else in clock ticks.
double cpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (sched >> ns) return double(ns) / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // Fields after the command name, which sits in parentheses.
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  unsigned long utime = 0, stime = 0;
  std::sscanf(text.c_str() + at + 2,
              "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
              &stime);
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The baseline: a wait that asks the line for input again and again.
double busyPollingShare(double seconds) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  double cpu0 = ownCpuSeconds(), wall0 = wallSeconds();
  long polls = 0;
  while (wallSeconds() - wall0 < seconds) {
    pollfd fd = {fds[0], POLLIN, 0};
    polls += poll(&fd, 1, 0) == 0;
  }
  double share = (ownCpuSeconds() - cpu0) / (wallSeconds() - wall0);
  close(fds[0]);
  close(fds[1]);
  std::printf("baseline polls: %ld\n", polls);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  TempDirectory directory;
  NodeSetup setup;
  // A number other than the record's: the door asks and waits at the bar.
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 5559876543";
  layOutNode(directory.path, setup);

  DoorProcess door;
  if (!launchDoor(door,
                  {.workDir = directory.path, .link = CallerLink::socket}))
    return 1;
  if (!waitForCaller(door, mismatchScreenText, 30000) ||
      !waitForCaller(door, " No ", 30000)) {
    std::fprintf(stderr, "the door did not reach the yes/no bar\n");
    return 1;
  }
  collectFor(door, 500);
  std::size_t shown = door.callerReceived.size();

  double cpu0 = cpuSeconds(door.pid), wall0 = wallSeconds();
  collectFor(door, int(seconds * 1000));
  double doorShare = (cpuSeconds(door.pid) - cpu0) / (wallSeconds() - wall0);
  if (door.callerReceived.size() != shown)
    std::printf("note: the door sent %zu bytes while waiting\n",
                door.callerReceived.size() - shown);

  double baselineShare = busyPollingShare(seconds);
  std::printf("door waiting at the yes/no bar: %.3f %% of one core over %.0f s\n",
              doorShare * 100, seconds);
  std::printf("busy-polling loop (baseline):   %.3f %% of one core\n",
              baselineShare * 100);
  if (doorShare > 0)
    std::printf("baseline / door: %.0f\n", baselineShare / doorShare);
  else
    std::printf("baseline / door: door used no measurable CPU\n");
  return 0;
}
