// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/signal_flags.h"

// Checks that the real clock's waits exit with 128 plus the number of a pending terminate signal,
// and that its time and date fall in calendar ranges.
TEST(PosixClockDeathTest, WaitsEndTheProgramAfterATerminateSignal) {
  // The block runs in a child process, so the flag set there never reaches later tests; SIGTERM is
  // 15 on Linux, giving 143.
  EXPECT_EXIT(
      {
        terminateSignal = SIGTERM;
        posixClock.idleWait(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EXIT(
      {
        terminateSignal = SIGINT;
        posixClock.waitMs(1);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "");
}

TEST(PosixClock, ReadsAPlausibleLocalTime) {
  int hour, minute, second, year, month, day;
  posixClock.readTime(hour, minute, second);
  posixClock.readDate(year, month, day);
  EXPECT_TRUE(hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
              second >= 0 && second <= 59);
  // A machine whose date was never set, say 1970, fails here.
  EXPECT_TRUE(year >= 2020 && month >= 1 && month <= 12 && day >= 1 &&
              day <= 31);
}
