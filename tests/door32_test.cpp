// SPDX-License-Identifier: MIT
// The built door started from DOOR32.SYS: the comm type and handle choose
// the caller's line, a link option wins over them, and a handle the door
// cannot use puts the caller on standard input and output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 30000;

std::string door32(int commType, int handle) {
  return std::to_string(commType) + "\n" + std::to_string(handle) +
         "\n38400\nTest BBS 1.0\n7\nJohn Smith\nJohnny\n50\n60\n1\n1\n";
}

// A node whose configuration names DOOR32.SYS, written in lower case as
// most BBSes write it; no DOOR.SYS to fall back on.
void layOutDoor32Node(const std::string& directory, const std::string& text) {
  NodeSetup setup;
  layOutNode(directory, setup);
  std::string config = nodeConfigText(setup);
  config.replace(0, config.find('\r'), "4");
  writeFile(directory + "/TOLVE1.CFG", config);
  std::remove((directory + "/DOOR.SYS").c_str());
  writeFile(directory + "/door32.sys", text);
}

enum class Door32Line { socketHandle, ptyHandle, noHandle, localWithStdio };

struct Door32Case {
  const char* name;
  Door32Line line;
};

void PrintTo(const Door32Case& c, std::ostream* out) { *out << c.name; }

class Door32Run : public ::testing::TestWithParam<Door32Case> {};

TEST_P(Door32Run, CallerOnTheLineItNamesSeesTheRun) {
  TempDirectory directory;
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  int testEnd = -1;
  switch (GetParam().line) {
    case Door32Line::socketHandle: {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      testEnd = pair[0];
      launch.inheritedFd = pair[1];
      launch.link = CallerLink::none;
      layOutDoor32Node(directory.path, door32(2, 3));
      break;
    }
    case Door32Line::ptyHandle: {
      int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(slave, 0);
      termios raw;
      tcgetattr(slave, &raw);
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      testEnd = master;
      launch.inheritedFd = slave;
      launch.link = CallerLink::none;
      layOutDoor32Node(directory.path, door32(1, 3));
      break;
    }
    case Door32Line::noHandle:
      // Type 2 with handle -1, as a bridge that rewrote the file leaves it.
      launch.link = CallerLink::pipe;
      launch.linkOption = false;
      layOutDoor32Node(directory.path, door32(2, -1));
      break;
    case Door32Line::localWithStdio:
      // Local mode in the file; the command line's --stdio wins.
      launch.link = CallerLink::pipe;
      layOutDoor32Node(directory.path, door32(0, -1));
      break;
  }
  bool launched = launchDoor(door, launch);
  if (launch.inheritedFd >= 0) close(launch.inheritedFd);
  if (testEnd >= 0) {
    fcntl(testEnd, F_SETFL, fcntl(testEnd, F_GETFL) | O_NONBLOCK);
    door.callerFd = door.callerReadFd = testEnd;
  }
  ASSERT_TRUE(launched);

  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs))
      << door.callerReceived;
  TestTerminal terminal;
  terminal.feed(door.callerReceived);
  EXPECT_NE(terminal.screenText().find("Real Name............ John Smith"),
            std::string::npos)
      << terminal.screenText();
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  const std::string log = readFile(directory.path + "/ACTIVITY.LOG");
  EXPECT_NE(log.find("Processing Caller ID for JOHN SMITH"), std::string::npos);
  const bool noted = log.find("DOOR32.SYS Comm Type 2 Handle -1 Unusable, "
                              "Caller on Standard Input/Output") !=
                     std::string::npos;
  EXPECT_EQ(noted, GetParam().line == Door32Line::noHandle) << log;
}

const Door32Case door32Cases[] = {
    {"SocketHandle", Door32Line::socketHandle},
    {"PtyHandle", Door32Line::ptyHandle},
    {"NoHandle", Door32Line::noHandle},
    {"LocalWithStdio", Door32Line::localWithStdio},
};

INSTANTIATE_TEST_SUITE_P(CommTypes, Door32Run, ::testing::ValuesIn(door32Cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
