// SPDX-License-Identifier: MIT
#include "link/caller_link.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "testing/program_state.h"

namespace {

// Counts the calls that reach the fake line to show that the link operations leave it alone before
// an open, after a failed open and after a close. With the port open, it checks what each
// operation passes on.
class LinkOperations : public ::testing::Test {
 protected:
  void SetUp() override { resetProgramState(); }
};

// For a closed link only: the three expectations are the values the operations return without
// asking the device.
void everyOperation() {
  uint8_t run[] = {'a', 'b'};
  linkSetLine(38400);
  linkSetFlowControl(true);
  linkPurgeInput();
  linkPurgeOutput();
  linkSend('x');
  linkSendBlock(run, 2);
  EXPECT_EQ(linkReceive(), 0);
  EXPECT_FALSE(linkCarrier());
  EXPECT_FALSE(linkInputReady());
  linkSetDtr(false);
  linkClose();
}

TEST_F(LinkOperations, NoPortOpenLeavesTheLinkAlone) {
  everyOperation();
  EXPECT_EQ(fake.line.calls, 0);
}

TEST_F(LinkOperations, AFailedOpenLeavesThePortClosed) {
  fake.line.openResult = false;
  EXPECT_FALSE(linkOpen(1));
  // The failed open is itself a call on the line, so the count starts after it.
  int afterOpen = fake.line.calls;
  everyOperation();
  EXPECT_EQ(fake.line.calls, afterOpen);
}

TEST_F(LinkOperations, OpenPortReachesTheLink) {
  ASSERT_TRUE(linkOpen(2));
  EXPECT_EQ(fake.line.openedPort, 2);

  int callsBefore = fake.line.calls;
  linkSetLine(0);
  EXPECT_EQ(fake.line.calls, callsBefore);  // rate 0: the line stays
  linkSetLine(115200);
  EXPECT_EQ(fake.line.lineRate, 115200);

  uint8_t run[] = {'b', 255, 'c'};
  linkSend('a');
  linkSendBlock(run, 3);
  // 255 must arrive as one plain byte. The literal is split because "\xffc" would read the c as
  // another hex digit.
  EXPECT_EQ(fake.line.sent, "ab\xff" "c");

  typeFromCaller("k");
  EXPECT_TRUE(linkInputReady());
  EXPECT_EQ(linkReceive(), 'k');
  EXPECT_FALSE(linkInputReady());
  EXPECT_TRUE(linkCarrier());
  fake.line.carrier = false;
  EXPECT_FALSE(linkCarrier());

  linkSetDtr(false);
  linkSetDtr(true);
  EXPECT_EQ(fake.line.dtrChanges, (std::vector<bool>{false, true}));

  linkClose();
  EXPECT_TRUE(fake.line.closed);
  EXPECT_FALSE(linkState.open);
  // Closed once; later operations leave the link alone again.
  int afterClose = fake.line.calls;
  everyOperation();
  EXPECT_EQ(fake.line.calls, afterClose);
}

}  // namespace
