// SPDX-License-Identifier: MIT
#include "door/time_left.h"

#include <gtest/gtest.h>

#include "door/session.h"
#include "platform/fake_platform.h"
#include "testing/program_state.h"

namespace {

// Runs minutesLeft over a table of elapsed times and limits, each case from a fresh program state.
// The time of day is set as well, once just before midnight, but the result depends on the
// monotonic clock alone.
TEST(MinutesLeft, WholeMinutesSinceTheStartAcrossMidnight) {
  struct {
    int hour, minute, second;
    // Whole minutes count: 59 * 60 + 59 seconds are 59 minutes and leave 1 of 60.
    int elapsedSeconds;
    int16_t limit;
    int16_t expected;
  } const cases[] = {
      {12, 0, 0, 0, 60, 60},
      {12, 0, 0, 59, 60, 60},
      {12, 0, 0, 60, 60, 59},
      {12, 0, 0, 59 * 60 + 59, 60, 1},
      {12, 0, 0, 65 * 60, 60, -5},
      {23, 58, 30, 2 * 60 + 40, 30, 28},  // 23:58:30 to 00:01:10
      {10, 15, 0, 3 * 3600 + 61, 999, 999 - 181},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":"
                                    << c.second << " + " << c.elapsedSeconds);
    resetProgramState();
    setFakeTime(c.hour, c.minute, c.second);
    doorSession.time.start = {c.hour, c.minute, c.second};
    doorSession.time.timeLimitMinutes = c.limit;
    fake.clock.nowMs = c.elapsedSeconds * 1000LL;
    EXPECT_EQ(minutesLeft(), c.expected);
  }
}

}  // namespace
