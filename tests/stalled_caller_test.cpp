// SPDX-License-Identifier: MIT
// A caller who stops reading: a client on loopback TCP with a small receive
// window, and a pty whose master nobody reads, each flooding the yes/no bar
// with spaces (every space redraws the bar) and never reading a byte. The
// sysop's Alt-H, the end of the caller's time and, with neither, a line
// that takes nothing for a minute each end the run within a bound. The
// door's clocks run twenty times as fast under libfaketime, so the minute
// passes in three seconds.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

const char* const fakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string questionText = " the number you usually call from? ";

int64_t realMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The door's environment for clocks that run |speed| times as fast.
std::vector<std::string> fastClocks(int speed) {
  std::string asan = "verify_asan_link_order=0";
  if (const char* inherited = std::getenv("ASAN_OPTIONS")) {
    asan = std::string(inherited) + ":" + asan;
  }
  return {std::string("LD_PRELOAD=") + fakeTimeLibrary,
          "FAKETIME=+0 x" + std::to_string(speed), "ASAN_OPTIONS=" + asan};
}

// Reads the sysop's terminal (never the caller's line) until the door has
// ended or |timeoutMs| passed. True when it ended.
bool waitForEndUnread(DoorProcess& door, int timeoutMs) {
  const int64_t deadline = realMs() + timeoutMs;
  while (!hasEnded(door)) {
    if (realMs() > deadline) return false;
    collectFor(door, 20);
  }
  return true;
}

enum class Ending { sysopHangUp, timeUp, lineTakesNothing };

struct StallCase {
  const char* name;
  CallerLink link;
  Ending ending;
};

TEST(StalledCaller, EveryEndingActsWhileTheDoorWaitsToSend) {
  if (access(fakeTimeLibrary, R_OK) != 0) {
    GTEST_SKIP() << "libfaketime is not installed (package faketime)";
  }
  signal(SIGPIPE, SIG_IGN);
  const std::vector<StallCase> cases = {
      {"TCP, Alt-H", CallerLink::tcpSocket, Ending::sysopHangUp},
      {"TCP, time up", CallerLink::tcpSocket, Ending::timeUp},
      {"TCP, no progress", CallerLink::tcpSocket, Ending::lineTakesNothing},
      {"pty, Alt-H", CallerLink::pty, Ending::sysopHangUp},
      {"pty, time up", CallerLink::pty, Ending::timeUp},
      {"pty, no progress", CallerLink::pty, Ending::lineTakesNothing},
  };
  std::vector<std::thread> threads;
  for (const StallCase& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      NodeSetup setup;
      setup.record.voicePhone = "555-987-6543";  // the caller is asked
      // A minute at most, or more than the run can take.
      setup.minutesLeft = c.ending == Ending::timeUp ? "1" : "600";
      layOutNode(node.path, setup);
      const std::string record = readFile(node.path + "/EXITINFO.BBS");

      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.link = c.link;
      launch.sysopTerminal = true;
      launch.environment = fastClocks(20);
      ASSERT_TRUE(launchDoor(door, launch)) << c.name;
      ASSERT_TRUE(waitForCaller(door, questionText, 20000)) << c.name;

      // From here on the caller reads nothing.
      door.callerReadFd = -1;
      const int64_t floodStart = realMs();
      const std::string spaces(65536, ' ');
      bool flooded = true;
      for (int sent = 0; sent < 64 && flooded && !hasEnded(door); ++sent) {
        flooded = writeCaller(door, spaces);
      }
      EXPECT_TRUE(flooded || hasEnded(door))
          << c.name << ": the door stopped reading the caller";
      if (c.ending == Ending::sysopHangUp) {
        ASSERT_EQ(write(door.sysopFd, "\x1bh", 2), 2) << c.name;
      }
      const bool ended = waitForEndUnread(door, 20000);
      const int64_t tookMs = realMs() - floodStart;
      ASSERT_TRUE(ended) << c.name << ": still running";
      ASSERT_TRUE(waitForExit(door, 5000)) << c.name;
      EXPECT_EQ(door.exitCode, c.ending == Ending::lineTakesNothing ? 10 : 0)
          << c.name;
      EXPECT_LT(tookMs, 20000) << c.name;
      EXPECT_TRUE(processGroupGone(door.pid)) << c.name;
      EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record) << c.name;
      const std::string activity = readFile(node.path + "/ACTIVITY.LOG");
      EXPECT_EQ(logDefects(activity), "") << c.name;
      EXPECT_EQ(logTexts(activity),
                (std::vector<std::string>{"Processing Caller ID for JOHN SMITH",
                                          "Users Security Level : 50"}))
          << c.name;
      // The sysop sees why the run ended.
      const char* shown = c.ending == Ending::timeUp ? "eturning to BBS"
                          : c.ending == Ending::lineTakesNothing ? "arrier"
                                                                 : nullptr;
      if (shown) {
        EXPECT_NE(door.sysopReceived.find(shown), std::string::npos) << c.name;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
