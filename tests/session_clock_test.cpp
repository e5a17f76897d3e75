// SPDX-License-Identifier: MIT
// The caller's time through the built door: minutes from DOOR.SYS beyond
// 16 bits, and a time of day that jumps while the door waits (a clock
// stepped back across an hour, the spring-forward jump of daylight saving
// time), the door's time of day set by libfaketime.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int textTimeoutMs = 20000;
constexpr int doorTimeoutMs = 30000;
const char* const fakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string questionText = " the number you usually call from? ";
const std::string pauseText = " Press Any Key";
const std::string updated = "User Updated their Voice Number";

// A node whose caller is asked about the number and whose record takes
// the answer.
NodeSetup askedCaller() {
  NodeSetup setup;
  setup.record.voicePhone = "555-987-6543";
  return setup;
}

// The log entry line (stamps and text) of |text|, or empty.
std::string entryLine(const std::string& log, const std::string& text) {
  for (const std::string& line : fileLines(log)) {
    if (line.size() > 28 && line.substr(28) == text) return line;
  }
  return "";
}

// Answers Yes at the question and a key at the closing pause.
void answerYes(DoorProcess& door, const char* name) {
  ASSERT_TRUE(writeCaller(door, "y")) << name;
  ASSERT_TRUE(waitForCaller(door, pauseText, textTimeoutMs)) << name;
  ASSERT_TRUE(writeCaller(door, "\r")) << name;
  ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << name;
}

TEST(DropFileMinutes, BeyondSixteenBitsAreHeldTo32767AndBelowZeroTo0) {
  signal(SIGPIPE, SIG_IGN);
  struct MinutesCase {
    const char* minutes;
    bool timeUp;
  };
  const std::vector<MinutesCase> cases = {
      {"32768", false}, {"65535", false}, {"99999", false},
      {"2147483648", false}, {"-5", true},
  };
  std::vector<std::thread> threads;
  for (const MinutesCase& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      NodeSetup setup = askedCaller();
      setup.minutesLeft = c.minutes;
      layOutNode(node.path, setup);
      const std::string record = readFile(node.path + "/EXITINFO.BBS");
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.link = CallerLink::socket;
      launch.sysopTerminal = true;
      ASSERT_TRUE(launchDoor(door, launch)) << c.minutes;
      ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs))
          << c.minutes;
      if (c.timeUp) {
        ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << c.minutes;
        EXPECT_NE(door.callerReceived.find("time's up!"), std::string::npos)
            << c.minutes;
        EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record) << c.minutes;
      } else {
        answerYes(door, c.minutes);
        EXPECT_EQ(door.callerReceived.find("time's up!"), std::string::npos)
            << c.minutes;
        EXPECT_NE(entryLine(readFile(node.path + "/ACTIVITY.LOG"), updated),
                  "")
            << c.minutes;
        // The sysop's status line shows the minutes whole.
        TestTerminal sysop;
        sysop.feedUtf8(door.sysopReceived);
        EXPECT_EQ(sysop.rowText(25).substr(59, 6), "32767\xB3") << c.minutes;
      }
      EXPECT_EQ(door.exitCode, 0) << c.minutes;
      EXPECT_EQ(logDefects(readFile(node.path + "/ACTIVITY.LOG")), "")
          << c.minutes;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(SessionClock, ATimeOfDayThatJumpsWhileTheDoorWaitsEndsNothing) {
  if (access(fakeTimeLibrary, R_OK) != 0) {
    GTEST_SKIP() << "libfaketime is not installed (package faketime)";
  }
  signal(SIGPIPE, SIG_IGN);
  struct ClockCase {
    const char* name;
    const char* zone;
    const char* start;  // the door's time of day when it starts
    const char* step;   // where the test sets it at the question, or ""
    const char* answeredHour;  // the hour of the answer's log entry
  };
  const std::vector<ClockCase> cases = {
      {"stepped back 7 s across an hour", "UTC", "@2026-01-15 10:00:01",
       "@2026-01-15 09:59:54", "09"},
      {"daylight saving, spring forward", "America/New_York",
       "@2026-03-08 01:59:59", "", "03"},
  };
  std::vector<std::thread> threads;
  for (const ClockCase& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      layOutNode(node.path, askedCaller());
      const std::string clockFile = node.path + "/clock";
      writeFile(clockFile, std::string(c.start) + "\n");
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.link = CallerLink::socket;
      launch.environment = {std::string("LD_PRELOAD=") + fakeTimeLibrary,
                            "FAKETIME_TIMESTAMP_FILE=" + clockFile,
                            "FAKETIME_NO_CACHE=1",
                            "FAKETIME_DONT_FAKE_MONOTONIC=1",
                            std::string("TZ=") + c.zone};
      launch.environment.push_back(asanOptionsWithPreload());
      ASSERT_TRUE(launchDoor(door, launch)) << c.name;
      ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs)) << c.name;
      // The door reads the file at every look at the clock, so each pass
      // of its key wait after this sees the time stepped.
      if (*c.step != '\0') writeFile(clockFile, std::string(c.step) + "\n");
      answerYes(door, c.name);
      EXPECT_EQ(door.exitCode, 0) << c.name;
      EXPECT_EQ(door.callerReceived.find("time's up!"), std::string::npos)
          << c.name;
      EXPECT_EQ(door.callerReceived.find("nactivity"), std::string::npos)
          << c.name;
      const std::string log = readFile(node.path + "/ACTIVITY.LOG");
      EXPECT_EQ(logDefects(log), "") << c.name;
      // The answer came after the jump: its entry carries the new hour.
      const std::string line = entryLine(log, updated);
      ASSERT_GT(line.size(), 13u) << c.name;
      EXPECT_EQ(line.substr(11, 2), c.answeredHour) << c.name << ": " << line;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
