// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/link_start.h"
#include "door/session.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "platform/program.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

// Every link call in order, for the opening sequence.
std::string callLog;

// Starts from a copy of the current link, so operations not replaced here, such as the carrier
// check, still go to the fake. The replaced ones write to callLog in the order they are called.
LinkDevice recordingLink() {
  LinkDevice link = devices.link;
  link.open = [](int port) {
    callLog += "open " + std::to_string(port) + ";";
    // The result comes from the fake, so a test can make the open fail and still have the attempt
    // logged.
    return fake.line.openResult;
  };
  link.setLine = [](int32_t rate) {
    callLog += "line " + std::to_string(rate) + ";";
  };
  link.setFlowControl = [](bool on) {
    callLog += on ? "flow on;" : "flow off;";
  };
  link.purgeInput = [] { callLog += "purge in;"; };
  link.purgeOutput = [] { callLog += "purge out;"; };
  return link;
}

class StartLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the recorder is installed, because the reset puts the plain fake link back.
    resetProgramState();
    callLog.clear();
    devices.link = recordingLink();
    doorSession.line.comPort = 2;
    doorSession.line.portBaudRate = 38400;
  }
};

TEST_F(StartLink, OpensAndProgramsThePortInOrder) {
  struct Case {
    int32_t portRate;
    const char* calls;
  };
  // The low 16 bits of 115200 would be 115200 - 65536 = 49664, which the log would show. A rate of
  // 0 opens the port but leaves the line rate unset, so no "line" entry appears.
  const Case cases[] = {
      {38400, "open 2;line 38400;flow on;purge in;purge out;"},
      // The whole rate reaches the line, not its low 16 bits.
      {115200, "open 2;line 115200;flow on;purge in;purge out;"},
      {0, "open 2;flow on;purge in;purge out;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portRate);
    callLog.clear();
    // Clears what the last pass left behind; otherwise the port would already count as open and
    // active, and the checks below would prove nothing.
    linkState = LinkState{};
    doorSession.line.linkActive = false;
    doorSession.line.portBaudRate = c.portRate;
    startLink();
    EXPECT_EQ(callLog, c.calls);
    EXPECT_TRUE(doorSession.line.linkActive);
    EXPECT_TRUE(linkState.open);
  }
}

TEST_F(StartLink, LocalModeNeverTouchesTheLink) {
  resetProgramState();  // the counting fake in place of the recorder
  doorSession.line.localMode = true;
  // A real port number, so that local mode alone is what keeps the link untouched.
  doorSession.line.comPort = 1;
  startLink();
  EXPECT_EQ(fake.line.calls, 0);
  EXPECT_FALSE(doorSession.line.linkActive);
}

TEST_F(StartLink, NoAnswerShowsTheMessageBeepsAndEndsWithCode5) {
  // The log must end after "open 2;", which the $ in the pattern enforces: a port that failed to
  // open is neither programmed nor purged, and linkActive stays false.
  fake.line.openResult = false;
  // The door's end step shows what the end left behind on stderr for the check.
  setEndStep(EndLayer::door, [](ProgramEnd&) {
    std::fprintf(stderr, "[%s] tones %zu active %d link calls: %s",
                 localRowText(1).c_str(), fake.tones.size(),
                 int(doorSession.line.linkActive), callLog.c_str());
  });
  EXPECT_EXIT(startLink(), ::testing::ExitedWithCode(5),
              "\\[error initializing fossil driver!\\] tones 5 active 0 "
              "link calls: open 2;$");
}

}  // namespace
