// SPDX-License-Identifier: MIT
#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fake_platform.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/signals.h"

namespace {

// Each end step and the terminal's restore leave their mark on standard
// error, so that the death test's pattern reads the order they ran in.
void mark(const char* text) { std::fputs(text, stderr); }

void installMarkedDevices() {
  installFakePlatform();
  devices.link.flush = [] { mark("[flush]"); };
  devices.console.restore = [] { mark("[restore]"); };
  setEndStep(EndLayer::door, [](ProgramEnd& end) {
    mark(end.hangUp ? "[door hang-up]" : "[door]");
  });
}

TEST(ProgramEndDeathTest, StepsRunOnceInLayerOrderThenTheTerminalIsRestored) {
  EXPECT_EXIT(
      {
        installMarkedDevices();
        setEndStep(EndLayer::verifier, [](ProgramEnd& end) {
          mark("[verifier]");
          // The verifier's step may settle the end for the steps after it.
          end.hangUp = true;
          end.code = ExitCode::backToBbs;
        });
        endProgram(ExitCode::normal, EndCause::normal);
      },
      testing::ExitedWithCode(69),
      "^\\[verifier\\]\\[door hang-up\\]\\[flush\\]\\[restore\\]$");
}

// A failure inside an end step ends the program again. The failed step is
// left, the rest run once, and the terminal is put back in every case; a
// normal end then says it failed, while an end with a code of its own keeps
// that code for the BBS.
TEST(ProgramEndDeathTest, AFailureInsideAStepSkipsNothingAfterIt) {
  struct Case {
    ExitCode first;
    int exitCode;
  } const cases[] = {
      {ExitCode::normal, 101},
      {ExitCode::carrierLost, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          installMarkedDevices();
          setEndStep(EndLayer::verifier, [](ProgramEnd&) {
            mark("[verifier]");
            endWithRuntimeError(101);
          });
          endProgram(c.first);
        },
        testing::ExitedWithCode(c.exitCode),
        "^\\[verifier\\]\\[door\\]\\[flush\\]\\[restore\\]$");
  }
}

TEST(ProgramEndDeathTest, AFailureInTheLastStepStillRestoresTheTerminal) {
  EXPECT_EXIT(
      {
        installMarkedDevices();
        devices.link.flush = [] {
          mark("[flush]");
          // A terminate signal while the last output waits for the line.
          fakeTerminateSignal(15);
          endOnTerminateSignal();
        };
        endProgram(ExitCode::normal);
      },
      testing::ExitedWithCode(143), "^\\[door\\]\\[flush\\]\\[restore\\]$");
}

}  // namespace
