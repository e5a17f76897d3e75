// SPDX-License-Identifier: MIT
#include "door/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/output.h"
#include "door/time_left.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "screen/text_screen.h"
#include "testing/node_fixture.h"
#include "testing/program_state.h"

namespace {

// Checks the session record's defaults, the order of start-up and the closing of the caller's
// port, using a fake platform and real files in a scratch directory. StartDoorTest writes a
// configuration and a drop file, runs startDoor and then reads the record, the fake line and the
// screen cells. Paths that end the program run in a child process, where the exit code and
// standard error are the evidence. That child's changes to memory do not reach the parent, so a
// test can go on after such an end.
std::string rowText(int row, int from = 1, int to = screenColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(cellCharacter(column, row));
  }
  return text;
}

TEST(DoorDefaults, EveryDefaultAndNothingElse) {
  resetProgramState();
  setDoorDefaults();
  const DoorSession& s = doorSession;
  EXPECT_EQ(s.node.shortName, "NODE1");
  EXPECT_EQ(s.node.doorTitle, "Generic Door");
  EXPECT_EQ(s.chat.sysopChatForeground, 15);
  EXPECT_EQ(s.chat.sysopChatBackground, 0);
  EXPECT_EQ(s.chat.userChatForeground, 7);
  EXPECT_EQ(s.chat.userChatBackground, 0);
  EXPECT_EQ(s.status.statusBackground, 1);
  EXPECT_EQ(s.status.statusFrameColor, 8);
  EXPECT_EQ(s.status.statusTextColor, 7);
  EXPECT_EQ(s.status.statusHighlightColor, 15);
  EXPECT_TRUE(s.status.statusLineEnabled);
  EXPECT_EQ(s.prompts.pausePrompt, "|08[|03p|11aused|08]");
  EXPECT_EQ(s.prompts.morePrompt, "|08-|07- M|15ore [Y/n]?");
  EXPECT_EQ(s.prompts.timeUpMessage,
            "|07S|15orry, time's up!  |07R|15eturning to BBS ...");
  EXPECT_EQ(s.prompts.inactivityMessage,
            "|03i|11nactivity |03t|11imeout, hanging up ...");
  EXPECT_EQ(s.time.inactivityMinutes, 5);
  EXPECT_EQ(s.prompts.returnMessage, "|08% |07returning to bbs |08%");
  EXPECT_EQ(s.prompts.yesSelectedBar, "|00|B7 Yes |B0|08 No ");
  EXPECT_EQ(s.prompts.noSelectedBar, "|08|B0 Yes |B7|00 No |B0|07");
  EXPECT_EQ(s.node.sysopName, "SysOp");
  EXPECT_EQ(s.node.bbsName, "BBS");
  EXPECT_FALSE(s.status.sysopHelpShown);
  EXPECT_FALSE(s.line.linkActive);
  // Fields without a default stay as at program start.
  EXPECT_EQ(s.node.nodeNumber, 0);
  // These fields are filled by the command line, the drop file or the login, so a default
  // appearing here would hide a missing value.
  EXPECT_FALSE(s.line.localMode);
  EXPECT_TRUE(s.caller.userName.empty());
  EXPECT_TRUE(s.node.dropFilePath.empty());
  EXPECT_EQ(s.time.timeLimitMinutes, 0);
}

TEST(DoorDefaults, ClearDoorSessionEmptiesEveryField) {
  setDoorDefaults();
  // These three have no default, so they are set by hand to give the clearing something to remove
  // besides the defaults.
  doorSession.caller.userName = "someone";
  doorSession.line.linkActive = true;
  doorSession.time.timeLimitMinutes = 30;
  clearDoorSession();
  EXPECT_TRUE(doorSession.node.shortName.empty());
  EXPECT_TRUE(doorSession.caller.userName.empty());
  EXPECT_FALSE(doorSession.status.statusLineEnabled);
  EXPECT_FALSE(doorSession.line.linkActive);
  EXPECT_EQ(doorSession.time.timeLimitMinutes, 0);
  EXPECT_EQ(doorSession.status.statusBackground, 0);
}

TEST(DoorExitHook, ClosesThePortOnlyWhenItWasOpened) {
  // The port is closed in just one of the four combinations; local mode wins even when the link is
  // marked active.
  struct {
    bool localMode;
    bool linkActive;
    bool closes;
  } const cases[] = {
      {false, true, true},
      {false, false, false},
      {true, false, false},
      {true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "local " << c.localMode << " active "
                                    << c.linkActive);
    resetProgramState();
    if (c.linkActive) {
      ASSERT_TRUE(linkOpen(1));
    }
    // Opening the link counts as calls too, so the counter restarts here and shows only what the
    // exit hook does.
    fake.line.calls = 0;
    doorSession.line.localMode = c.localMode;
    doorSession.line.linkActive = c.linkActive;
    doorExitHook();
    EXPECT_EQ(fake.line.closed, c.closes);
    if (!c.closes) {
      EXPECT_EQ(fake.line.calls, 0);
    }
    // The hook neither sends a farewell to the caller nor draws on the local screen.
    EXPECT_EQ(fake.line.sent, "");
    EXPECT_EQ(rowText(1), std::string(80, ' '));
  }
}

// In the child of EXPECT_EXIT: every close of the caller's link shows on
// standard error, so the pattern sees how often the port was closed.
void reportCloses() {
  // Standard error is used because a death test matches its pattern against the child's error
  // output; memory changed in the child would be lost.
  devices.link.close = [] { std::fputs("[close]", stderr); };
}

// The end step installed by setDoorDefaults does the closing. The pattern is anchored at both
// ends, so a second close or any other message fails the test along with a wrong exit code.
TEST(DoorExitHookDeathTest, EveryEndClosesAnOpenPortOnce) {
  EXPECT_EXIT(
      {
        resetProgramState();
        setDoorDefaults();
        linkOpen(1);
        doorSession.line.linkActive = true;
        reportCloses();
        endProgram(ExitCode::pathNotFound);
      },
      testing::ExitedWithCode(3), "^\\[close\\]$");
}

// A node directory with TOLVE<node>.CFG and DOOR.SYS, made the working
// directory for the test.
class StartDoorTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    setDoorDefaults();
    // Set after the defaults, which would otherwise put "NODE1" back and change the configuration
    // file's name.
    doorSession.node.shortName = "TOLVE";
    setFakeTime(12, 0, 0);
  }

  void writeConfig(int node) {
    // Four lines: the drop file type, here the one for DOOR.SYS, then the directory it lies in,
    // the sysop's name and the BBS name.
    writeFile(directory.path + "/TOLVE" + std::to_string(node) + ".CFG",
              "3\r\n" + directory.path + "/\r\nThe Sysop\r\nTest BBS\r\n");
  }

  // DOOR.SYS with the caller on |port|, node 7 and 45 minutes left.
  void writeDoorSys(const std::string& port) {
    writeFile(directory.path + "/DOOR.SYS",
              port + "\r\n38400\r\nY\r\n7\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n"
                     "John Smith\r\nSpringfield\r\n555-1234\r\nX\r\nX\r\n"
                     "100\r\nX\r\nX\r\nX\r\n45\r\n");
  }

  void fillScreen() {
    // Text on each row makes the later checks for blank rows prove that start-up cleared the
    // screen.
    for (int row = 1; row <= 25; ++row) writeVideoText(1, row, "junk");
  }

  TempDirectory directory;
  // Must stay below the directory member: members are built in order of declaration, and this one
  // needs the path. It is also destroyed first.
  WorkingDirectory workingDirectory{directory.path};
};

TEST_F(StartDoorTest, RemoteCallerStartsInOrder) {
  // The configuration is read under the command line's node, before
  // DOOR.SYS replaces it; the port is the drop file's.
  launchOptions.arguments = {"/N2"};
  // Only the file for node 2 exists. Reading the configuration after the drop file would look for
  // node 7 and end the program.
  writeConfig(2);
  writeDoorSys("COM2:");
  fillScreen();
  // The fake time of day moves with this clock, so 5000 ms turn 12:00:00 into the 12:00:05
  // expected below.
  fake.clock.nowMs = 5000;

  startDoor();

  EXPECT_EQ(doorSession.time.start.hour, 12);
  EXPECT_EQ(doorSession.time.start.minute, 0);
  EXPECT_EQ(doorSession.time.start.second, 5);
  EXPECT_EQ(doorSession.time.lastActivity.second, 5);
  EXPECT_EQ(doorSession.time.shownTimeLeft, 0);
  EXPECT_EQ(doorSession.node.nodeNumber, 7);
  EXPECT_EQ(doorSession.node.sysopName, "The Sysop");
  EXPECT_EQ(doorSession.caller.userName, "John Smith");
  EXPECT_FALSE(doorSession.line.localMode);
  EXPECT_TRUE(doorSession.line.linkActive);
  EXPECT_TRUE(fake.line.opened);
  // The number comes from the drop file's "COM2:".
  EXPECT_EQ(fake.line.openedPort, 2);
  EXPECT_EQ(fake.line.sent, "");

  EXPECT_EQ(rowText(1), std::string(80, ' '));
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(rowText(25, 9, 18), "John Smith");
  EXPECT_EQ(rowText(25, 60, 61), "45");
  // The window stops above row 25, which keeps the caller's text off the status line.
  EXPECT_EQ(localScreen.windowBottom, 24);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(minutesLeft(), 45);
}

TEST_F(StartDoorTest, LocalLoginNeverTouchesTheLink) {
  launchOptions.arguments = {"/L"};
  writeConfig(1);
  // Queued before startDoor, because the login reads the name during that call.
  typeLocal("Tester\r");
  // The platform writes collected output at every flush point, open port or
  // not; every other link operation counts.
  devices.link.flush = [] {};

  startDoor();
  // Called by hand, since the program does not end here and the end step would not run.
  doorExitHook();

  EXPECT_TRUE(doorSession.line.localMode);
  EXPECT_FALSE(doorSession.line.linkActive);
  EXPECT_EQ(fake.line.calls, 0);
  EXPECT_EQ(doorSession.caller.userName, "Tester");
  EXPECT_EQ(rowText(1), std::string(80, ' '));
  EXPECT_EQ(rowText(25, 9, 14), "Tester");
  // A local login gets 999 minutes; the fourth column must be blank.
  EXPECT_EQ(rowText(25, 60, 63), "999 ");
}

TEST_F(StartDoorTest, WithoutStatusLineTheScreenIsOnlyCleared) {
  writeConfig(1);
  // Port 0 means local mode, so start-up leaves the line alone even though a drop file was read.
  writeDoorSys("COM0:");
  fillScreen();
  // Set after the fixture's defaults, which turn the status line on.
  doorSession.status.statusLineEnabled = false;

  startDoor();

  EXPECT_TRUE(doorSession.line.localMode);
  EXPECT_EQ(fake.line.calls, 0);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
  }
  // With no status line to protect, the window keeps all 25 rows.
  EXPECT_EQ(localScreen.windowBottom, 25);
}

TEST_F(StartDoorTest, StartUpEndsNeverCloseThePort) {
  // Each end shows its message locally; the exit hook finds no open port.
  struct {
    const char* what;
    bool config;
    bool dropFile;
    bool linkAnswers;
    int exitCode;
    // Without a sysop terminal the message goes to standard error too.
    const char* standardError;
  } const cases[] = {
      {"no configuration", false, true, true, 1,
       "^tolven: node 1: unable to find TOLVE1.CFG!\n$"},
      {"no drop file", true, false, true, 4,
       "^tolven: node 1: unable to find .*DOOR.SYS\n$"},
      {"no answer from the port", true, true, false, 5,
       "^tolven: node [0-9]+: cannot open /dev/ttyS0; a telnet BBS wants --stdio "
       "or --socket=FD\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files written for the previous case are still on disk, so both are removed before this case
    // writes its own.
    std::remove((directory.path + "/TOLVE1.CFG").c_str());
    std::remove((directory.path + "/DOOR.SYS").c_str());
    if (c.config) writeConfig(1);
    if (c.dropFile) writeDoorSys("COM1:");
    // Makes opening the port fail, which is the third case: start-up gets past both files and
    // stops at the line.
    fake.line.openResult = c.linkAnswers;
    EXPECT_EXIT(
        {
          reportCloses();
          startDoor();
        },
        testing::ExitedWithCode(c.exitCode), c.standardError);
  }
}

// A port the drop file names with nobody on it ends the door at once as a
// lost carrier; with a link option the line is the one the BBS gave.
TEST_F(StartDoorTest, PortWithoutCarrierIsNoCall) {
  writeConfig(1);
  writeDoorSys("COM1:");
  // The port still opens, but no carrier is present, which sets this end, exit code 10, apart from
  // a failed opening with code 5.
  fake.line.carrier = false;
  EXPECT_EXIT(startDoor(), testing::ExitedWithCode(10),
              "^tolven: node [0-9]+: no carrier on /dev/ttyS0; a telnet BBS "
              "wants --stdio or --socket=FD\n$");
  launchOptions.linkKind = LinkKind::serialDevice;
  launchOptions.serialDevice = "/dev/ttyUSB0";
  // The first attempt ended in a child process, so this one starts from unchanged state. The
  // carrier is still missing, yet start-up succeeds because a link option names the device.
  startDoor();
  EXPECT_TRUE(doorSession.line.linkActive);
}

}  // namespace
