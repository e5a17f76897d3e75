// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/launch_options.h"
#include "platform/link_io.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

// Puts the caller's descriptors in place of standard input and output while
// the link runs. Tests check their results only after restore(), so that
// nothing the test framework prints goes down the caller's line.
struct StandardIo {
  // Swaps the descriptors in. The flush comes first because text still buffered in stdout would
  // otherwise be written to the caller's line later.
  StandardIo(int in, int out) {
    std::fflush(stdout);
    savedIn = dup(0);
    savedOut = dup(1);
    dup2(in, 0);
    dup2(out, 1);
  }
  ~StandardIo() { restore(); }
  // Safe to call early and again from the destructor: savedIn is -1 after the first run, and the
  // rest is skipped.
  void restore() {
    if (savedIn < 0) return;
    // The link must close while 0 and 1 are still the caller's, since closing flushes output and
    // puts back flags and terminal settings on them. After the dup2 calls it would act on the
    // test's own descriptors.
    stdioLink.close();
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    savedIn = savedOut = -1;
  }
  int savedIn, savedOut;
};

// Reads until 20 ms pass with nothing new, or until end of file or an error. An empty string
// therefore means silence for that long.
std::string readNow(int fd) {
  std::string got;
  char buffer[4096];
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 20) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
  }
  return got;
}

void send(const std::string& text) {
  stdioLink.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The BBS's pipes: the test writes to |toDoor[1]| and reads |fromDoor[0]|.
class StdioPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE instead of ending
    // the test binary.
    signal(SIGPIPE, SIG_IGN);
    hangUpSignal = 0;
    ASSERT_EQ(pipe(toDoor), 0);
    ASSERT_EQ(pipe(fromDoor), 0);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::standardIo;
  }
  // Closes only the ends the test still holds; those handed over or closed by a test are marked
  // -1.
  void TearDown() override {
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
      if (fd >= 0) close(fd);
  }
  // Hands the door's ends over to standard input and output, keeping no
  // other copy of them.
  void handOver() {
    // Call this after StandardIo has made its copies on 0 and 1. A spare write end left open here
    // would keep the reader from ever seeing end of file, and a spare read end would hide that the
    // reader has gone.
    close(toDoor[0]);
    close(fromDoor[1]);
    toDoor[0] = fromDoor[1] = -1;
  }
  int toDoor[2], fromDoor[2];
};

TEST_F(StdioPipeTest, BytesPassAtFlushPointsAndTheBbsDescriptorsKeepTheirFlags) {
  std::string beforeFlush, afterFlush, received;
  int inFlags, outFlags;
  bool opened, polled;
  {
    StandardIo io(toDoor[0], fromDoor[1]);
    handOver();
    opened = stdioLink.open(0);
    polled = stdioLink.pollFd() >= 0;
    // O_NONBLOCK belongs to the open file description, which the BBS shares through its own
    // descriptors. The flags are read while the link is open, when a change made on 0 or 1 would
    // show.
    inFlags = fcntl(0, F_GETFL);
    outFlags = fcntl(1, F_GETFL);
    send("hello\xff\r\n");
    // Nothing may reach the pipe before the flush, so this read is expected to run into its 20 ms
    // limit.
    beforeFlush = readNow(fromDoor[0]);
    stdioLink.flush();
    afterFlush = readNow(fromDoor[0]);
    (void)!write(toDoor[1], "k\r\n\xff", 4);
    while (received.size() < 4) received.push_back(char(stdioLink.receive()));
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(polled);
  EXPECT_EQ(inFlags & O_NONBLOCK, 0);
  EXPECT_EQ(outFlags & O_NONBLOCK, 0);
  EXPECT_EQ(beforeFlush, "");
  // The 255 byte arrives once, not doubled as on a telnet socket, because this link opens its
  // channel without telnet.
  EXPECT_EQ(afterFlush, "hello\xff\r\n");
  EXPECT_EQ(received, "k\r\n\xff");
}

TEST_F(StdioPipeTest, CarrierLastsUntilEndOfInputAfterTheTypedKeys) {
  bool before, withKeyWaiting, afterKey;
  uint8_t key;
  {
    StandardIo io(toDoor[0], fromDoor[1]);
    handOver();
    stdioLink.open(0);
    before = stdioLink.carrier();
    (void)!write(toDoor[1], "y", 1);
    // This was the last write end, so the input ends, but the "y" written before it is still in
    // the pipe. The carrier has to hold until that key is taken.
    close(toDoor[1]);
    toDoor[1] = -1;
    withKeyWaiting = stdioLink.carrier();
    key = stdioLink.receive();
    afterKey = stdioLink.carrier();
  }
  EXPECT_TRUE(before);
  EXPECT_TRUE(withKeyWaiting);
  EXPECT_EQ(key, 'y');
  EXPECT_FALSE(afterKey);
}

TEST_F(StdioPipeTest, OutputToAGoneReaderIsCarrierLoss) {
  bool after;
  {
    StandardIo io(toDoor[0], fromDoor[1]);
    handOver();
    stdioLink.open(0);
    // The test held the only read end, so the next write to the pipe has no reader and fails.
    close(fromDoor[0]);
    fromDoor[0] = -1;
    // The loss can only be noticed by a write, and send alone just buffers; the flush makes the
    // attempt.
    send("anyone?");
    stdioLink.flush();
    after = stdioLink.carrier();
  }
  EXPECT_FALSE(after);
}

TEST_F(StdioPipeTest, LoweringDtrEndsTheLineForTheBbs) {
  std::string seen;
  bool carrierAfter, nullIn, nullOut;
  {
    StandardIo io(toDoor[0], fromDoor[1]);
    handOver();
    stdioLink.open(0);
    send("bye");
    // On a pipe, lowering DTR flushes the output, gives up the link's descriptors and puts
    // /dev/null on 0 and 1. The "bye" therefore goes out without a flush call.
    stdioLink.setDtr(false);
    carrierAfter = stdioLink.carrier();
    struct stat in, out, null;
    stat("/dev/null", &null);
    fstat(0, &in);
    fstat(1, &out);
    // st_rdev names the device itself, so a match on a character device shows that descriptor 0 is
    // now /dev/null.
    nullIn = in.st_rdev == null.st_rdev && S_ISCHR(in.st_mode);
    nullOut = out.st_rdev == null.st_rdev && S_ISCHR(out.st_mode);
    // Everything the door wrote, then the end of the line.
    char buffer[64];
    ssize_t n;
    // read returns 0 only when no write end is left anywhere. If the door kept one open, this loop
    // would block instead of ending.
    while ((n = read(fromDoor[0], buffer, sizeof buffer)) > 0)
      seen.append(buffer, std::size_t(n));
  }
  EXPECT_EQ(seen, "bye");
  EXPECT_FALSE(carrierAfter);
  EXPECT_TRUE(nullIn);
  EXPECT_TRUE(nullOut);
}

TEST_F(StdioPipeTest, PurgeReturnsWhileTheCallerKeepsSending) {
  // /dev/zero always has more to read, so a purge that reads until the input is empty would never
  // finish.
  int endless = open("/dev/zero", O_RDONLY);
  ASSERT_GE(endless, 0);
  bool carrier;
  {
    StandardIo io(endless, fromDoor[1]);
    stdioLink.open(0);
    alarm(10);  // a purge that never returns ends the test binary
    stdioLink.purgeInput();
    // Cancels the pending alarm, so that it cannot end a later test.
    alarm(0);
    carrier = stdioLink.carrier();
  }
  close(endless);
  EXPECT_TRUE(carrier);
}

TEST(StdioTerminal, TerminalOnStandardInputIsRawForTheRunAndRestored) {
  hangUpSignal = 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios cooked;
  tcgetattr(slave, &cooked);
  // These modes are switched on explicitly, so the test can see them go off during the run and
  // come back after it, whatever a fresh pty starts with.
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= ICRNL;
  tcsetattr(slave, TCSANOW, &cooked);

  termios during, after;
  std::string received, echoed;
  {
    StandardIo io(slave, slave);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::standardIo;
    stdioLink.open(0);
    // The slave handle and standard input are the same terminal, so the link's settings can be
    // read through either.
    tcgetattr(slave, &during);
    (void)!write(master, "a\r", 2);
    // In canonical mode the "a" would be held back until the line ended, and ICRNL would turn the
    // \r into \n. Getting both bytes as typed shows that the raw mode works, not only that its
    // bits are set.
    received.push_back(char(stdioLink.receive()));
    received.push_back(char(stdioLink.receive()));
    echoed = readNow(master);
    // Closes the link early, so that the settings read next are the restored ones.
    io.restore();
    tcgetattr(slave, &after);
  }
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(during.c_iflag & ICRNL, 0u);
  EXPECT_EQ(received, "a\r");
  EXPECT_EQ(echoed, "");
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_NE(after.c_iflag & ICRNL, 0u);
  close(slave);
  close(master);
}

}  // namespace

namespace {

// A modem line as mgetty hands it over: a terminal whose modem lines the
// test plays, recording every request the link makes of them.
struct ModemLinePlay {
  static inline bool carrierDetect = true;
  static inline std::vector<std::string> requests;
  // Stands in for the modem line request. TIOCMGET reports DTR up, plus DCD while carrierDetect is
  // set; set and clear requests are only recorded, as "set DTR" or "clear DTR", and do not change
  // what is reported. Other requests fail with -1.
  static int request(int, unsigned long request, int* bits) {
    if (request == TIOCMGET) {
      *bits = TIOCM_DTR | (carrierDetect ? TIOCM_CAR : 0);
      return 0;
    }
    if (request == TIOCMBIC || request == TIOCMBIS) {
      requests.push_back(std::string(request == TIOCMBIC ? "clear" : "set") +
                         (*bits == TIOCM_DTR ? " DTR" : " other"));
      return 0;
    }
    return -1;
  }
};

TEST(StdioModemLine, CarrierIsDcdAndAHangUpLowersDtrBeforeTheLineIsReleased) {
  hangUpSignal = 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  auto realRequest = modemLineRequest;
  // This has to be in place before open, which treats the terminal as a modem line only if
  // TIOCMGET succeeds on it.
  modemLineRequest = ModemLinePlay::request;
  ModemLinePlay::requests.clear();
  ModemLinePlay::carrierDetect = true;

  bool drops, carrierWithDcd, carrierWithoutDcd, stillTheLine;
  std::vector<std::string> beforeClose;
  {
    StandardIo io(slave, slave);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::standardIo;
    stdioLink.open(0);
    drops = stdioLink.dropsCall();
    carrierWithDcd = stdioLink.carrier();
    stdioLink.setDtr(false);
    // The modem's answer to the lowered DTR is played by hand, since the recorded request does not
    // drop DCD by itself.
    ModemLinePlay::carrierDetect = false;
    carrierWithoutDcd = stdioLink.carrier();
    // The link passes each call on without remembering the last state, which is why two "clear
    // DTR" entries are expected.
    stdioLink.setDtr(false);
    // DTR stays down while the door holds the line; the descriptors go
    // only at the end.
    struct stat in, line;
    fstat(0, &in);
    fstat(slave, &line);
    // Descriptor 0 must still be the pty. On a line without modem lines the same call would have
    // put /dev/null there.
    stillTheLine = in.st_rdev == line.st_rdev;
    // A copy from before the link closes, to compare with the full record afterwards: closing must
    // add no request, above all none that sets DTR.
    beforeClose = ModemLinePlay::requests;
    io.restore();
  }
  // The request hook is global, so the real one goes back before the checks.
  modemLineRequest = realRequest;
  EXPECT_TRUE(drops);
  EXPECT_TRUE(carrierWithDcd);
  EXPECT_FALSE(carrierWithoutDcd);
  EXPECT_TRUE(stillTheLine);
  EXPECT_EQ(beforeClose, (std::vector<std::string>{"clear DTR", "clear DTR"}));
  EXPECT_EQ(ModemLinePlay::requests, beforeClose) << "DTR raised again";
  close(slave);
  close(master);
}

TEST(StdioModemLine, APtyOrAPipeIsALineOnlyTheBbsCanDrop) {
  hangUpSignal = 0;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  bool ptyDrops, pipeDrops;
  {
    StandardIo io(slave, slave);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::standardIo;
    stdioLink.open(0);
    // The real request is in use here. A pty has no modem lines to report and is not a socket, so
    // the link cannot drop the call itself.
    ptyDrops = stdioLink.dropsCall();
    // The link must be closed before the pipes are tried, because open returns at once while it is
    // already open and would keep the pty.
    io.restore();
  }
  {
    StandardIo io(pipeEnds[0], pipeEnds[1]);
    stdioLink.open(0);
    pipeDrops = stdioLink.dropsCall();
    io.restore();
  }
  EXPECT_FALSE(ptyDrops);
  EXPECT_FALSE(pipeDrops);
  for (int fd : {slave, master, pipeEnds[0], pipeEnds[1]}) close(fd);
}

}  // namespace
