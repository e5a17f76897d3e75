// SPDX-License-Identifier: MIT
#include "link/caller_link.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "testing/program_state.h"

namespace {

TEST(LineSettingsByte, RateParityStopAndDataBits) {
  struct Case {
    int32_t rate;
    int dataBits;
    char parity;
    int stopBits;
    uint8_t expected;
  };
  const Case cases[] = {
      {9600, 8, 'N', 1, 0xE3},    {38400, 8, 'N', 1, 0x23},
      {19200, 8, 'N', 1, 0x03},   {115200, 8, 'N', 1, 0x03},
      {57600, 8, 'N', 1, 0x43},   {300, 8, 'N', 1, 0x43},
      {600, 8, 'N', 1, 0x63},     {1200, 8, 'N', 1, 0x83},
      {2400, 8, 'N', 1, 0xA3},    {4800, 8, 'N', 1, 0xC3},
      {14400, 8, 'N', 1, 0x03},   {0, 8, 'N', 1, 0x03},
      {2400, 7, 'E', 1, 0xBA},    {2400, 7, 'e', 2, 0xBE},
      {2400, 8, 'O', 1, 0xAB},    {2400, 8, 'o', 1, 0xAB},
      {2400, 5, 'X', 2, 0xA4},    {2400, 6, 'M', 1, 0xA1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineSettingsByte(c.rate, c.dataBits, c.parity, c.stopBits),
              c.expected)
        << c.rate << " " << c.dataBits << c.parity << c.stopBits;
  }
}

class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProgramState(); }
};

void everyOperation() {
  uint8_t run[] = {'a', 'b'};
  fossilSetLine(38400, 8, 'N', 1);
  fossilSetFlowControl(true);
  fossilPurgeInput();
  fossilPurgeOutput();
  fossilSend('x');
  fossilSendBlock(run, 2);
  EXPECT_EQ(fossilReceive(), 0);
  EXPECT_FALSE(fossilCarrier());
  EXPECT_FALSE(fossilInputReady());
  fossilSetDtr(false);
  fossilClose();
}

TEST_F(FossilTest, NoPortOpenLeavesTheLinkAlone) {
  everyOperation();
  EXPECT_EQ(fake.line.calls, 0);
}

TEST_F(FossilTest, AFailedOpenLeavesThePortClosed) {
  fake.line.openResult = false;
  EXPECT_FALSE(fossilOpen(1));
  int afterOpen = fake.line.calls;
  everyOperation();
  EXPECT_EQ(fake.line.calls, afterOpen);
}

TEST_F(FossilTest, OpenPortReachesTheLink) {
  ASSERT_TRUE(fossilOpen(2));
  EXPECT_EQ(fossilPort.index, 1u);
  EXPECT_EQ(fake.line.openedPort, 2);

  int callsBefore = fake.line.calls;
  fossilSetLine(0, 8, 'N', 1);
  EXPECT_EQ(fake.line.calls, callsBefore);  // rate 0: the line stays
  fossilSetLine(115200, 8, 'N', 1);
  EXPECT_EQ(fake.line.lineRate, 115200);

  uint8_t run[] = {'b', 255, 'c'};
  fossilSend('a');
  fossilSendBlock(run, 3);
  EXPECT_EQ(fake.line.sent, "ab\xff" "c");

  typeFromCaller("k");
  EXPECT_TRUE(fossilInputReady());
  EXPECT_EQ(fossilReceive(), 'k');
  EXPECT_FALSE(fossilInputReady());
  EXPECT_TRUE(fossilCarrier());
  fake.line.carrier = false;
  EXPECT_FALSE(fossilCarrier());

  fossilSetDtr(false);
  fossilSetDtr(true);
  EXPECT_EQ(fake.line.dtrChanges, (std::vector<bool>{false, true}));

  fossilClose();
  EXPECT_TRUE(fake.line.closed);
  EXPECT_FALSE(fossilPort.open);
  // Closed once; later operations leave the link alone again.
  int afterClose = fake.line.calls;
  everyOperation();
  EXPECT_EQ(fake.line.calls, afterClose);
}

}  // namespace
