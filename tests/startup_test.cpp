// SPDX-License-Identifier: MIT
// The built door's start-up ends, seen on the sysop's terminal (a pty the
// test holds) and in the exit code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <string>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

// What the sysop's terminal shows: the door writes UTF-8 there itself.
void showSysop(TestTerminal& terminal, const DoorProcess& door) {
  vterm_input_write(terminal.vt, door.sysopReceived.data(),
                    door.sysopReceived.size());
}

// Reads the sysop's terminal until |row| shows |text|. True when it did
// within |timeoutMs|.
bool waitForRow(DoorProcess& door, int row, const std::string& text,
                int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    TestTerminal terminal;
    showSysop(terminal, door);
    if (terminal.rowText(row) == text) return true;
    collectFor(door, 50);
  }
  return false;
}

// True when the terminal the door ran on is back in its line mode.
void expectTerminalRestored(const DoorProcess& door) {
  termios mode;
  ASSERT_EQ(tcgetattr(door.sysopSlaveFd, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_TRUE(mode.c_oflag & OPOST);
}

// Starts `tolven /L` in |directory| with a sysop terminal of its own and
// waits for the name prompt. True when the prompt came.
bool startLocalLogin(DoorProcess& door, const std::string& directory) {
  return launchDoor(door, {.workDir = directory,
                           .arguments = {"/L"},
                           .link = CallerLink::none,
                           .sysopTerminal = true}) &&
         waitForRow(door, 6, ":", 10000);
}

// |text| with "{node}" replaced by the node's directory.
std::string withNode(std::string text, const std::string& node) {
  const std::size_t at = text.find("{node}");
  if (at != std::string::npos) text.replace(at, 6, node);
  return text;
}

struct EndCase {
  const char* name;
  const char* config;  // TOLVE1.CFG, nullptr for none
  std::vector<std::string> arguments;
  int exitCode;
  int row;              // the row that shows the message
  std::string message;  // its text
  // Colour (attribute) of the message's first character and of the
  // character at |secondColumn|.
  uint8_t firstColour;
  int secondColumn;
  uint8_t secondColour;
};

TEST(DoorStartup, EachFailureShowsItsMessageAndEndsWithItsCode) {
  const EndCase cases[] = {
      {"no configuration file", nullptr, {}, 1, 1, "unable to find TOLVE1.CFG!", 3, 16, 7},
      {"no configuration file for node 7", nullptr, {"/N7"}, 1, 1,
       "unable to find TOLVE7.CFG!", 3, 2, 11},
      {"three lines", "3\r\n.\\\r\nSysop\r\n", {}, 2, 1,
       "not enough lines in .cfg file!  read the docs!", 3, 2, 11},
      {"bad drop file type", "5\r\n.\\\r\nSysop\r\nBBS\r\n", {}, 2, 1,
       "invalid drop file type on line 1 of config file!", 3, 2, 11},
      // The drop file by its Linux path ({node} is the node's directory).
      {"no drop file", "3\r\nnode\\\r\nSysop\r\nBBS\r\n", {}, 4, 1,
       "unable to find {node}/node/DOOR.SYS", 3, 16, 15},
      {"help before the configuration", nullptr, {"/N3", "/?"}, 0, 2,
       "[command line help]", 8, 2, 11},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory node;
    if (c.config != nullptr) writeFile(node.path + "/TOLVE1.CFG", c.config);
    DoorProcess door;
    ASSERT_TRUE(launchDoor(door, {.workDir = node.path,
                                  .arguments = c.arguments,
                                  .link = CallerLink::none,
                                  .sysopTerminal = true}));
    ASSERT_TRUE(waitForExit(door, 10000));
    EXPECT_EQ(door.exitCode, c.exitCode);

    TestTerminal terminal;
    showSysop(terminal, door);
    EXPECT_EQ(terminal.rowText(c.row), withNode(c.message, node.path))
        << terminal.screenText();
    EXPECT_EQ(terminal.attribute(1, c.row) & 0x0F, c.firstColour);
    EXPECT_EQ(terminal.attribute(c.secondColumn, c.row) & 0x0F, c.secondColour);
    // The error beep rings the terminal's bell; help rings none.
    const std::size_t bells =
        std::count(door.sysopReceived.begin(), door.sysopReceived.end(), '\a');
    EXPECT_EQ(bells, c.exitCode == 0 ? 0u : 5u);
    expectTerminalRestored(door);
  }
}

TEST(DoorStartup, HelpScreenIsDrawnWhole) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(launchDoor(door, {.workDir = node.path,
                                .arguments = {"-?"},
                                .link = CallerLink::none,
                                .sysopTerminal = true}));
  ASSERT_TRUE(waitForExit(door, 10000));
  EXPECT_EQ(door.exitCode, 0);
  TestTerminal terminal;
  showSysop(terminal, door);
  EXPECT_EQ(terminal.rowText(4), " usage: DOOR.EXE [{-/}][command][paramaters]");
  EXPECT_EQ(terminal.rowText(6),
            " note: both \"/\" and \"-\" will work as the command line prefix");
  EXPECT_EQ(terminal.rowText(8), " Paramaters:");
  EXPECT_EQ(terminal.rowText(10), "   /L               : local mode (no modem i/o)");
  EXPECT_EQ(terminal.rowText(13), "   /?               : this help screen");
}

TEST(DoorStartup, VersionIsPrintedBeforeAnyFileIsRead) {
  TempDirectory node;
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.arguments = {"--version"};
  launch.linkOption = false;
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForExit(door, 10000));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_EQ(door.callerReceived.rfind("tolven 1.", 0), 0u) << door.callerReceived;
  EXPECT_EQ(door.callerReceived.back(), '\n');
}

TEST(DoorStartup, WithoutASysopTerminalTheExitCodesStay) {
  const struct {
    const char* config;
    int exitCode;
  } cases[] = {
      {nullptr, 1},
      {"3\r\n.\\\r\n", 2},
      {"0\r\n.\\\r\nS\r\nB\r\n", 2},
      {"3\r\nnowhere\\\r\nS\r\nB\r\n", 4},
  };
  for (const auto& c : cases) {
    TempDirectory node;
    if (c.config != nullptr) writeFile(node.path + "/TOLVE1.CFG", c.config);
    DoorProcess door;
    ASSERT_TRUE(
        launchDoor(door, {.workDir = node.path, .link = CallerLink::none}));
    ASSERT_TRUE(waitForExit(door, 10000));
    EXPECT_EQ(door.exitCode, c.exitCode) << (c.config ? c.config : "no file");
  }
}

TEST(DoorStartup, LocalLoginTakesTheTypedNameAndATerminateSignalRestoresTheTerminal) {
  TempDirectory node;
  writeFile(node.path + "/TOLVE1.CFG", "3\r\n.\\\r\nThe Sysop\r\nBBS\r\n");
  DoorProcess door;
  ASSERT_TRUE(startLocalLogin(door, node.path));
  // While the door runs its terminal is raw: no echo, no line editing.
  termios mode;
  ASSERT_EQ(tcgetattr(door.sysopSlaveFd, &mode), 0);
  EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO | ISIG));
  ASSERT_TRUE(writeSysop(door, "Jo\x7fhn"));
  // The echo, with the erased character gone, is drawn while the door waits.
  EXPECT_TRUE(waitForRow(door, 6, ":Jhn", 10000));
  // A cursor key is one key, which a typed line leaves out; an ESC with
  // nothing after it for a while is the Escape key alone, and what follows
  // is typed text. A UTF-8 letter is its CP437 character.
  ASSERT_TRUE(writeSysop(door, "\x1b[A\x1b[3~\xc3\xa4"));
  EXPECT_TRUE(waitForRow(door, 6, ":Jhn\x84", 10000));
  const DoorWait keyWait = waitForDoorIdle(door, 10000);
  ASSERT_FALSE(keyWait.call.empty());
  ASSERT_TRUE(writeSysop(door, "\x1b"));
  // Once the door has read the ESC and waits for a key as before, with
  // nothing pending, it has taken the ESC alone.
  ASSERT_TRUE(waitForSysopInputRead(door, 10000));
  ASSERT_TRUE(waitForDoorBackIn(door, keyWait, 10000));
  ASSERT_TRUE(writeSysop(door, "[C"));
  EXPECT_TRUE(waitForRow(door, 6, ":Jhn\x84[C", 10000));
  TestTerminal terminal;
  showSysop(terminal, door);
  EXPECT_EQ(terminal.rowText(2), "  local login");
  EXPECT_EQ(terminal.rowText(5), "enter your name (or <enter> for The Sysop");
  EXPECT_EQ(terminal.attribute(1, 1), 8);
  EXPECT_EQ(terminal.cursorColumn(), 8);
  EXPECT_EQ(terminal.cursorRow(), 6);

  signalDoor(door, SIGTERM);
  ASSERT_TRUE(waitForExit(door, 10000));
  EXPECT_EQ(door.exitCode, 128 + SIGTERM);
  expectTerminalRestored(door);
}

TEST(DoorStartup, LocalSessionEndsWhenTheSysopTerminalHangsUp) {
  TempDirectory node;
  layOutNode(node.path, NodeSetup{});
  const std::string record = readFile(node.path + "/EXITINFO.BBS");
  DoorProcess door;
  ASSERT_TRUE(startLocalLogin(door, node.path));
  ASSERT_TRUE(writeSysop(door, "\r"));
  ASSERT_TRUE(waitForSysop(door, "Press Any Key", 15000));
  // Closing the sysop's window hangs the terminal up: in local mode that is
  // the caller gone, not a session left waiting unattended.
  signalDoor(door, SIGHUP);
  ASSERT_TRUE(waitForExit(door, 10000));
  EXPECT_EQ(door.exitCode, 10);
  EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record);
  EXPECT_EQ(readFile(node.path + "/ACTIVITY.LOG").find("Normal Program"),
            std::string::npos);
  expectTerminalRestored(door);
}

TEST(DoorStartup, TerminalThatIsTheCallersLineIsNoSysopTerminal) {
  TempDirectory node;
  layOutNode(node.path, NodeSetup{});
  // With /L and no sysop terminal nobody could type: the door ends at once,
  // says why, and draws nothing on the caller's terminal.
  for (CallerLink link : {CallerLink::serialStdioPty, CallerLink::stdioPty}) {
    SCOPED_TRACE(link == CallerLink::stdioPty ? "--stdio" : "--serial");
    DoorProcess door;
    ASSERT_TRUE(launchDoor(
        door, {.workDir = node.path, .arguments = {"/L"}, .link = link}));
    ASSERT_TRUE(waitForExit(door, 10000));
    EXPECT_EQ(door.exitCode, 5);
    EXPECT_EQ(door.callerReceived.find("local login"), std::string::npos);
    EXPECT_EQ(door.callerReceived.find('\a'), std::string::npos);
    if (link == CallerLink::stdioPty) {
      EXPECT_NE(door.callerReceived.find(
                    "local mode (/L), but the door has no terminal of the "
                    "sysop's; a caller of the BBS needs --stdio or --socket=FD"),
                std::string::npos)
          << door.callerReceived;
    }
    EXPECT_FALSE(pathExists(node.path + "/ACTIVITY.LOG"));
  }
}

// Without a sysop terminal a start-up failure leaves its words on standard
// error, which the BBS's log or the sysop's shell gets.
TEST(DoorStartup, FailuresWithoutASysopTerminalGoToStandardError) {
  // A config of nullptr lays out a whole node; "" none at all.
  const struct {
    const char* what;
    const char* config;
    CallerLink link;
    int exitCode;
    const char* message;
    std::vector<std::string> arguments = {};
  } cases[] = {
      {"no configuration on stdio", "", CallerLink::pipe, 1,
       "tolven: node 1: unable to find TOLVE1.CFG!\n"},
      {"bad drop file type on a socket", "9\r\n.\\\r\nS\r\nB\r\n",
       CallerLink::socket, 2,
       "tolven: node 1: invalid drop file type on line 1 of config file!\n"},
      {"no drop file on stdio", "3\r\nnode\\\r\nS\r\nB\r\n", CallerLink::pipe,
       4, "tolven: node 1: unable to find {node}/node/DOOR.SYS\n"},
      // The caller's line of the command line, named as it was given.
      {"a socket option that names no descriptor", nullptr, CallerLink::none, 5,
       "tolven: node 1: --socket=abc: not a descriptor number\n", {"--socket=abc"}},
      {"a descriptor that is no socket", nullptr, CallerLink::none, 5,
       "tolven: node 1: --socket=0: descriptor 0 is not an open stream socket\n",
       {"--socket=0"}},
      {"a serial device that is not there", nullptr, CallerLink::none, 5,
       "tolven: node 1: --serial=/nonexistent/tty: no such device\n",
       {"--serial=/nonexistent/tty"}},
      {"an unknown character set", nullptr, CallerLink::pipe, 5,
       "tolven: node 1: --charset=latin1: not cp437, utf8 or auto\n",
       {"--charset=latin1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory node;
    if (c.config == nullptr) {
      layOutNode(node.path, NodeSetup{});
    } else if (*c.config != '\0') {
      writeFile(node.path + "/TOLVE1.CFG", c.config);
    }
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = node.path;
    launch.arguments = c.arguments;
    launch.link = c.link;
    launch.errorFile = node.path + "/stderr.txt";
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForExit(door, 10000));
    EXPECT_EQ(door.exitCode, c.exitCode);
    EXPECT_EQ(readFile(launch.errorFile), withNode(c.message, node.path));
  }
}

TEST(DoorStartup, DropDirectoryOfAHundredCharactersIsFound) {
  TempDirectory node;
  NodeSetup setup;
  layOutNode(node.path, setup);
  std::string deep = node.path;
  while (deep.size() < node.path.size() + 100) {
    deep += "/drop-directory-of-a-linux-bbs";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(rename((node.path + "/DOOR.SYS").c_str(),
                   (deep + "/DOOR.SYS").c_str()),
            0);
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.arguments = {"/P" + deep};
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", 30000));
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, 30000));
  EXPECT_EQ(door.exitCode, 0);
}

// A telnet BBS that writes COM1 in DOOR.SYS and starts the door without a
// link option: the door never runs the call on the serial port.
TEST(DoorStartup, DropFilesPortThatCannotBeOpenedSaysWhatTheBbsWants) {
  std::string why;
  if (!ownMountNamespace(why)) GTEST_SKIP() << why;
  // /dev/ttyS0 is no terminal in this test's own mount namespace.
  if (mount("/dev/null", "/dev/ttyS0", nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot put /dev/null over /dev/ttyS0: "
                 << std::strerror(errno);
  TempDirectory node;
  layOutNode(node.path, NodeSetup{});
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::none;
  launch.errorFile = node.path + "/stderr.txt";
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(launchDoor(door, launch));
  bool ended = waitForExit(door, 10000);
  auto took = std::chrono::steady_clock::now() - started;
  umount2("/dev/ttyS0", MNT_DETACH);
  ASSERT_TRUE(ended);
  EXPECT_EQ(door.exitCode, 5);
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(readFile(launch.errorFile),
            "tolven: node 1: cannot open /dev/ttyS0; a telnet BBS wants "
            "--stdio or --socket=FD\n");
}

}  // namespace
