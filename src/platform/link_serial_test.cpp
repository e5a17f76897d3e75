// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/launch_options.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

// A pty stands in for the modem line: the test holds the master, the link
// opens the slave as --serial=DEVICE.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is global, so it is cleared here to keep a value left by another test out of this
    // one.
    hangUpSignal = 0;
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal, where a
    // hang-up could send it SIGHUP.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave cannot be opened until the master is granted and unlocked, so both steps come
    // before any open of its name.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
    slaveName = ptsname(master);
    // The test's own handle on the slave, cooked as a fresh pty is, to see
    // the settings the link makes.
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::serialDevice;
    launchOptions.serialDevice = slaveName;
    ASSERT_TRUE(serialLink.open(1));
  }
  void TearDown() override {
    serialLink.close();
    // The carrier test closes the master itself and leaves -1 here, which prevents a second close.
    if (master >= 0) close(master);
    close(slave);
  }

  void send(const std::string& text) {
    serialLink.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Collects output until the line has been quiet for 20 ms or a read fails. An empty result means
  // that nothing came within that time.
  std::string available() {
    std::string got;
    char buffer[4096];
    pollfd fd = {master, POLLIN, 0};
    while (poll(&fd, 1, 20) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    return got;
  }
  // Writes as the far side would, then waits up to a second until the bytes can be read at the
  // slave. The poll takes nothing, so the link still gets them all.
  void type(const std::string& text) {
    ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
    // The pty moves the bytes across in its own time.
    pollfd fd = {slave, POLLIN, 0};
    poll(&fd, 1, 1000);
  }
  // Terminal settings belong to the terminal and not to a descriptor, so the test's own handle
  // shows what the link set through its own.
  termios settings() {
    termios tio = {};
    tcgetattr(slave, &tio);
    return tio;
  }

  int master = -1;
  int slave = -1;
  std::string slaveName;
};

TEST_F(SerialLinkTest, OpensRawWithoutHangUpOnCloseAndProgramsRateAndFlow) {
  EXPECT_GE(serialLink.pollFd(), 0);
  termios tio = settings();
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
  // HUPCL off means that the last close of the device does not lower the modem lines.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  // A pty has no DCD to follow.
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);

  serialLink.setLine(38400);
  // cfgetospeed wants a pointer, so the fresh settings are first stored in tio.
  EXPECT_EQ(cfgetospeed(&(tio = settings())), speed_t(B38400));
  serialLink.setLine(115200);
  EXPECT_EQ(cfgetospeed(&(tio = settings())), speed_t(B115200));
  serialLink.setLine(12345);  // no such rate: the line keeps its own
  EXPECT_EQ(cfgetospeed(&(tio = settings())), speed_t(B115200));

  serialLink.setFlowControl(true);
  EXPECT_NE(settings().c_cflag & CRTSCTS, 0u);
  serialLink.setFlowControl(false);
  EXPECT_EQ(settings().c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialLinkTest, BytesPassUntranslatedBothWays) {
  std::string all;
  // All 256 values include NUL, the XON and XOFF characters and \n, which a cooked terminal would
  // act on or change.
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  send(all);
  // Output stays in the link until the flush.
  EXPECT_EQ(available(), "");
  serialLink.flush();
  EXPECT_EQ(available(), all);
  type("a\r\n\x1b[A\xff");
  std::string got;
  while (serialLink.inputReady()) got.push_back(char(serialLink.receive()));
  EXPECT_EQ(got, "a\r\n\x1b[A\xff");
}

TEST_F(SerialLinkTest, OutputLargerThanThePtyHoldsArrivesWhole) {
  std::string expected;
  // The pattern repeats every 251 bytes, so a lost 4096-byte block shifts it by 4096 % 251 = 80
  // places and shows in the comparison.
  for (int i = 0; i < 300000; ++i) expected.push_back(char(i * 7 % 251));
  std::string got;
  // Something must drain the master while the link sends, or the full pty would hold the sender up
  // for good.
  std::thread reader([&] {
    char buffer[4096];
    while (got.size() < expected.size()) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
  });
  for (char c : expected) serialLink.send(reinterpret_cast<uint8_t*>(&c), 1);
  serialLink.flush();
  reader.join();
  // Comparing inside EXPECT_TRUE prints only the size on failure, not 300000 bytes.
  EXPECT_TRUE(got == expected) << got.size();
}

TEST_F(SerialLinkTest, PurgeInputDropsWhatWasTyped) {
  type("typed ahead");
  serialLink.purgeInput();
  EXPECT_FALSE(serialLink.inputReady());
  type("n");
  EXPECT_TRUE(serialLink.inputReady());
  EXPECT_EQ(serialLink.receive(), 'n');
}

TEST_F(SerialLinkTest, CarrierLastsUntilTheOtherSideHangsUp) {
  EXPECT_TRUE(serialLink.carrier());
  // DTR on a line without modem lines changes nothing.
  send("x");
  serialLink.setDtr(false);
  serialLink.setDtr(true);
  EXPECT_TRUE(serialLink.carrier());
  EXPECT_EQ(available(), "x");
  // Closing the only master hangs up the slave. The -1 tells TearDown that it is gone.
  close(master);
  master = -1;
  EXPECT_FALSE(serialLink.carrier());
  EXPECT_FALSE(serialLink.inputReady());
  // With the line gone, receive returns 0 instead of waiting for a key.
  EXPECT_EQ(serialLink.receive(), 0);
}

TEST(SerialLink, DevicePathForThePortOrTheOption) {
  launchOptions = LaunchOptions{};
  // Ports count from 1 and device names from 0, so port 10 gives ttyS9.
  EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(serialDevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(serialDevicePath(10), "/dev/ttyS9");
  launchOptions.linkKind = LinkKind::serialDevice;
  launchOptions.serialDevice = "/dev/ttyUSB0";
  // A device named in the options wins over the port number, here 3.
  EXPECT_EQ(serialDevicePath(3), "/dev/ttyUSB0");
}

TEST(SerialLink, OpenFailsForAMissingDeviceOrOneThatIsNoTerminal) {
  launchOptions = LaunchOptions{};
  launchOptions.linkKind = LinkKind::serialDevice;
  // The first path cannot be opened at all. The second opens but has no terminal settings, so each
  // takes a different way to fail.
  for (const char* path : {"/nonexistent/ttyS0", "/dev/null"}) {
    launchOptions.serialDevice = path;
    EXPECT_FALSE(serialLink.open(1)) << path;
  }
  // Nothing was opened, so nothing answers.
  EXPECT_FALSE(serialLink.carrier());
}

}  // namespace
