// SPDX-License-Identifier: MIT
// The built door with its caller on each kind of link: what the caller's
// terminal shows, how the line ends, and the exit codes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

// A caller who sits out the question is hung up on, not passed at the old
// level: the link's hang-up, and the exit code of the link. The door's
// clock runs a hundred times fast under faketime.
TEST(Inactivity, CallerWhoSitsOutTheQuestionIsHungUpOn) {
  if (access("/usr/bin/faketime", X_OK) != 0)
    GTEST_SKIP()
        << "/usr/bin/faketime is not installed (Debian package faketime)";
  const struct {
    const char* what;
    CallerLink link;
    int exitCode;
  } cases[] = {
      {"socket", CallerLink::socket, 4},
      {"pipes", CallerLink::pipe, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    NodeSetup setup;
    setup.record.voicePhone = "555-987-6543";
    layOutNode(directory.path, setup);
    const std::string record = readFile(directory.path + "/EXITINFO.BBS");
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = directory.path;
    launch.link = c.link;
    launch.program = "/usr/bin/faketime";
    launch.environment = {asanOptionsWithPreload()};
    launch.arguments = {"-f", "+0 x100", TOLVEN_DOOR, "--hangup-exit=4"};
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForCaller(door, "imeout, hanging up ...", runMs));
    // The line ends while the door holds DTR down, before the door does.
    while (door.callerReadFd >= 0 && running(door)) collectFor(door, 20);
    EXPECT_LT(door.callerReadFd, 0) << "the caller's line is still open";
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, c.exitCode);
    EXPECT_TRUE(readFile(directory.path + "/EXITINFO.BBS") == record)
        << "the record changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, EveryLink, ::testing::ValuesIn(everyLink),
                         [](const auto& info) { return info.param.name; });

TEST(SocketLink, TelnetNegotiationsAreNoKeysAndGetOneAnswerEach) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(
      door, {.workDir = directory.path, .link = CallerLink::socket}));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  const DoorWait keyWait = waitForDoorIdle(door, runMs);
  ASSERT_FALSE(keyWait.call.empty()) << "the door never waited for the key";
  std::size_t shown = door.callerReceived.size();
  // WILL NAWS, SB NAWS 80 x 25, DO SGA (asked for at open) and a NOP.
  const std::string negotiation("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19"
                                "\xff\xf0\xff\xfd\x03\xff\xf1",
                                17);
  writeCaller(door, negotiation);
  // NAWS is refused once; asked again, it is not answered again.
  ASSERT_TRUE(waitForCaller(door, "\xff\xfe\x1f", runMs));
  writeCaller(door, negotiation);
  // The door reads them all and goes back to the same key wait; a key
  // would have ended that wait for good.
  ASSERT_TRUE(waitForCallerInputRead(door, runMs));
  EXPECT_TRUE(waitForDoorBackIn(door, keyWait, runMs))
      << "the door took a negotiation for a key";
  EXPECT_EQ(door.callerReceived.substr(shown), "\xff\xfe\x1f");
}

TEST(SocketLink, KeysAfterASubnegotiationWithoutItsEndArriveAfterTwoSeconds) {
  TempDirectory directory;
  NodeSetup setup;
  setup.record.voicePhone = "555-987-6543";
  layOutNode(directory.path, setup);
  DoorProcess door;
  ASSERT_TRUE(launchDoor(
      door, {.workDir = directory.path, .link = CallerLink::socket}));
  ASSERT_TRUE(waitForCaller(door, "the number you usually call from?", runMs));
  // IAC SB TERMINAL-TYPE, and its IAC SE never comes.
  writeCaller(door, std::string("\xff\xfa\x18\x00", 4));
  auto asked = std::chrono::steady_clock::now();
  // The caller presses Y until the door takes it.
  while (door.callerReceived.find("Press Any Key") == std::string::npos &&
         running(door) &&
         std::chrono::steady_clock::now() - asked < std::chrono::seconds(20)) {
    writeCaller(door, "Y");
    collectFor(door, 200);
  }
  auto taken = std::chrono::steady_clock::now() - asked;
  ASSERT_NE(door.callerReceived.find("Press Any Key"), std::string::npos);
  EXPECT_GE(taken, std::chrono::milliseconds(1900));
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  std::string record = readFile(directory.path + "/EXITINFO.BBS");
  std::string expected = userRecordImage(setup.record);
  putRecordString(expected, recordOffset::voicePhone, "555-123-4567");
  EXPECT_TRUE(record == expected) << "the record is not the updated one";
}

// A hang-up ends with the code the BBS asked for on every link: on a socket
// too, where the door drops the call itself, so a BBS script can tell it.
TEST(HangUpExit, CodeOfTheOptionOnEveryLink) {
  const struct {
    const char* what;
    CallerLink link;
    int exitCode;
  } cases[] = {
      {"pipes", CallerLink::pipe, 3},
      {"BBS pty", CallerLink::stdioPty, 3},
      {"socket", CallerLink::socket, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    NodeSetup setup;
    setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
    layOutNode(directory.path, setup);
    DoorProcess door;
    ASSERT_TRUE(launchDoor(door, {.workDir = directory.path,
                                  .arguments = {"--hangup-exit=3"},
                                  .link = c.link}));
    ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
    writeCaller(door, "x");
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, c.exitCode);
    EXPECT_NE(readFile(directory.path + "/ACTIVITY.LOG")
                  .find("Carrier Dropped on User"),
              std::string::npos);
  }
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
