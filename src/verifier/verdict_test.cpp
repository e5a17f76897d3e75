// SPDX-License-Identifier: MIT
#include "verifier/verdict.h"

#include <gtest/gtest.h>

#include "door/session.h"
#include "testing/program_state.h"

namespace {

// What the verifier's end step makes of an end: a verdict stays the
// outcome whatever ends the run after it; an end before any verdict gives
// its own word; a verdict that ends the call makes the end a hang-up, unless
// the sysop sent the caller back to the BBS.
TEST(CompleteVerdict, SettlesTheOutcomeAndTheHangUpOfEveryEnd) {
  const struct {
    Outcome decided;
    EndCause cause;
    bool hangUpGiven;
    const char* outcome;
    bool hangUp;
  } cases[] = {
      {Outcome::none, EndCause::normal, false, "", false},
      {Outcome::match, EndCause::normal, false, "match", false},
      {Outcome::privateNumber, EndCause::normal, true, "private", true},
      {Outcome::none, EndCause::timeUp, false, "time-up", false},
      {Outcome::none, EndCause::idle, true, "idle", true},
      {Outcome::none, EndCause::hangUp, true, "hung-up", true},
      {Outcome::none, EndCause::sysopReturn, false, "sysop-return", false},
      {Outcome::none, EndCause::carrierLost, false, "carrier-lost", false},
      {Outcome::none, EndCause::error, false, "error", false},
      {Outcome::none, EndCause::signal, false, "error", false},
      {Outcome::restricted, EndCause::carrierLost, false, "restricted", false},
      // Time up in the pause after a withheld number: still no way back in.
      {Outcome::privateNumber, EndCause::timeUp, false, "private", true},
      {Outcome::badNumber, EndCause::sysopReturn, false, "bad-number", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.decided) << " " << int(c.cause));
    resetProgramState();
    doorSession.caller.userName = "Mary Jones";
    doorSession.caller.userRecordNumber = 7;
    doorSession.node.nodeNumber = 3;
    decideOutcome(c.decided);
    ProgramEnd end{ExitCode::carrierLost, c.cause, c.hangUpGiven};

    completeVerdict(end);

    EXPECT_EQ(outcomeWord(verdict.outcome), c.outcome);
    EXPECT_EQ(end.hangUp, c.hangUp);
    EXPECT_EQ(verdict.hangUp, c.hangUp);
    EXPECT_EQ(verdict.exitCode, 10);
    EXPECT_EQ(verdict.userName, "Mary Jones");
    EXPECT_EQ(verdict.userNumber, 7);
    EXPECT_EQ(verdict.node, 3);
  }
}

}  // namespace
