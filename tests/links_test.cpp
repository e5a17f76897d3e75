// The built door with its caller on each kind of link: what the caller's
// terminal shows, how the line ends, and the exit codes.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

struct LinkCase {
  const char* name;
  CallerLink link;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase everyLink[] = {
    {"Pipes", CallerLink::pipe},
    {"Socket", CallerLink::socket},
    {"SerialPty", CallerLink::pty},
    {"StdioPty", CallerLink::stdioPty},
};

// Long enough for any run's pauses on a loaded machine.
constexpr int runMs = 30000;

// True while the door runs; leaves an ended door for waitForExit to reap.
bool running(const DoorProcess& door) {
  siginfo_t info = {};
  return waitid(P_PID, id_t(door.pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
             0 &&
         info.si_pid == 0;
}

class EveryLink : public ::testing::TestWithParam<LinkCase> {
 protected:
  void start(const NodeSetup& setup) {
    layOutNode(directory.path, setup);
    launch();
  }
  void launch() {
    ASSERT_TRUE(
        launchDoor(door, {.workDir = directory.path, .link = GetParam().link}));
  }
  TempDirectory directory;
  DoorProcess door;
};

TEST_P(EveryLink, CallerSeesTheRunAndAKeyEndsIt) {
  start(NodeSetup{});
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  TestTerminal terminal;
  terminal.feed(door.callerReceived);
  EXPECT_NE(terminal.screenText().find("User Information Screen"),
            std::string::npos)
      << terminal.screenText();
  EXPECT_NE(terminal.screenText().find("Access Status........ Normal Access"),
            std::string::npos);
  writeCaller(door, " ");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  if (GetParam().link == CallerLink::stdioPty) {
    // The BBS's pty is cooked again once the door is gone.
    termios after;
    ASSERT_EQ(tcgetattr(door.ptySlaveFd, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  }
}

TEST_P(EveryLink, CallerHangingUpAtTheKeyWaitIsCarrierLoss) {
  start(NodeSetup{});
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  closeCaller(door);
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 10);
}

TEST_P(EveryLink, HangUpEndsTheLineBeforeTheDoorEnds) {
  NodeSetup setup;
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
  layOutNode(directory.path, setup);
  // The screen file carries a 255, which telnet doubles.
  writeFile(directory.path + "/PRIVATE.ANS", "PRIVATE \xff SCREEN");
  launch();
  // A pty stays open for the door's side while the test holds its slave.
  if (GetParam().link == CallerLink::stdioPty) {
    close(door.ptySlaveFd);
    door.ptySlaveFd = -1;
  }
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  std::string expected = GetParam().link == CallerLink::socket
                             ? "PRIVATE \xff\xff SCREEN"
                             : "PRIVATE \xff SCREEN";
  EXPECT_NE(door.callerReceived.find(expected), std::string::npos);
  writeCaller(door, "x");
  if (GetParam().link != CallerLink::pty) {
    // Lowering DTR on a pty changes nothing: the line ends with the door.
    while (door.callerReadFd >= 0 && running(door)) collectFor(door, 20);
    EXPECT_LT(door.callerReadFd, 0);
    EXPECT_TRUE(running(door)) << "the line ended only with the door";
  }
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, EveryLink, ::testing::ValuesIn(everyLink),
                         [](const auto& info) { return info.param.name; });

TEST(SocketLink, TelnetNegotiationsAreNoKeys) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(
      door, {.workDir = directory.path, .link = CallerLink::socket}));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  const DoorWait keyWait = waitForDoorIdle(door, runMs);
  ASSERT_FALSE(keyWait.call.empty()) << "the door never waited for the key";
  std::size_t shown = door.callerReceived.size();
  // WILL NAWS, SB NAWS 80 x 25, DO SGA and a NOP.
  writeCaller(door, std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19"
                                "\xff\xf0\xff\xfd\x03\xff\xf1",
                                17));
  // The door reads them all and goes back to the same key wait; a key
  // would have ended that wait for good.
  ASSERT_TRUE(waitForCallerInputRead(door, runMs));
  EXPECT_TRUE(waitForDoorBackIn(door, keyWait, runMs))
      << "the door took a negotiation for a key";
  EXPECT_TRUE(door.callerReceived.size() == shown) << "the door answered";
}

TEST(SocketLink, HangUpSignalAtTheKeyWaitIsCarrierLoss) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(
      door, {.workDir = directory.path, .link = CallerLink::socket}));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  signalDoor(door, SIGHUP);
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 10);
}

TEST(SerialLink, DeviceThatCannotBeOpenedEndsWithCode5) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(
      door, {.workDir = directory.path,
             .arguments = {"--serial=" + directory.path + "/no-such-tty"},
             .link = CallerLink::none,
             .sysopTerminal = true}));
  EXPECT_TRUE(waitForSysop(door, "rror initializing fossil driver!", runMs))
      << door.sysopReceived.size() << ": " << door.sysopReceived;
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 5);
}

}  // namespace
