// SPDX-License-Identifier: MIT
// The built door started from DOOR32.SYS: the comm type and handle choose
// the caller's line, a link option wins over them, and a field the door
// cannot use keeps what the door had: a comm type or handle that names no
// line puts the caller on standard input and output, a node outside 1-255
// keeps the command line's. A socket the BBS hands over is its stream: no
// telnet there unless asked for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 30000;

// DOOR32.SYS with |commType| and |handle| as written, and |node| as line 11
// (no line 11 at all when it is empty).
std::string door32(const std::string& commType, const std::string& handle,
                   const std::string& node = "1",
                   const std::string& alias = "Johnny") {
  std::string text = commType + "\n" + handle +
                     "\n38400\nTest BBS 1.0\n7\nJohn Smith\n" + alias +
                     "\n50\n60\n1\n";
  if (!node.empty()) text += node + "\n";
  return text;
}

// A node whose configuration names DOOR32.SYS, written in lower case as
// most BBSes write it; no DOOR.SYS to fall back on.
void layOutDoor32Node(const std::string& directory, const std::string& text,
                      int node = 1) {
  NodeSetup setup;
  setup.node = node;
  layOutNode(directory, setup);
  std::string config = nodeConfigText(setup);
  config.replace(0, config.find('\r'), "4");
  writeFile(directory + "/TOLVE" + std::to_string(node) + ".CFG", config);
  std::remove((directory + "/DOOR.SYS").c_str());
  writeFile(directory + "/door32.sys", text);
}

// The caller's line the test hands the door as descriptor 3, or none.
enum class Handed { socket, pty, nothing };

struct Door32Case {
  const char* name;
  Handed handed;
  std::string commType;
  std::string handle;
  std::vector<std::string> arguments;
  /// The door offers telnet options at open.
  bool negotiates;
  /// The caller's box characters come as UTF-8.
  bool utf8;
  /// The activity log's note on a link the door could not use; empty for
  /// none.
  std::string note;
};

void PrintTo(const Door32Case& c, std::ostream* out) { *out << c.name; }

class Door32Run : public ::testing::TestWithParam<Door32Case> {};

// Opens a pty pair in raw mode that only a descriptor already open reaches
// for the door, as a line root owns: the slave's mode bits are cleared, and
// where the test runs as root (whom no mode bit stops) the door runs as the
// user nobody, to whom the pty of root is closed anyway.
bool openClosedPty(int& master, int& slave, DoorLaunch& launch,
                   const std::string& node, std::string& why) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    return false;
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  if (fchmod(slave, 0) != 0) return false;
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) {
    why = "the door runs as nobody through /usr/bin/setpriv (util-linux)";
    return false;
  }
  if (!chownTree(node, nobody->pw_uid, nobody->pw_gid)) return false;
  std::vector<std::string> arguments = {
      "--reuid=" + std::to_string(nobody->pw_uid),
      "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
      TOLVEN_DOOR};
  arguments.insert(arguments.end(), launch.arguments.begin(),
                   launch.arguments.end());
  launch.program = "/usr/bin/setpriv";
  launch.arguments = arguments;
  launch.linkOption = false;
  return true;
}

TEST_P(Door32Run, CallerOnTheLineItNamesSeesTheRun) {
  const Door32Case& c = GetParam();
  TempDirectory directory;
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  launch.arguments = c.arguments;
  launch.link = CallerLink::none;
  layOutDoor32Node(directory.path, door32(c.commType, c.handle));
  int testEnd = -1;
  switch (c.handed) {
    case Handed::socket: {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      testEnd = pair[0];
      launch.inheritedFd = pair[1];
      break;
    }
    case Handed::pty: {
      std::string why;
      const bool opened = openClosedPty(testEnd, launch.inheritedFd, launch,
                                        directory.path, why);
      if (!why.empty()) GTEST_SKIP() << why;
      ASSERT_TRUE(opened);
      break;
    }
    case Handed::nothing:
      launch.link = CallerLink::pipe;
      launch.linkOption = false;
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
  const std::string offer("\xff\xfb\x01", 3);  // IAC WILL ECHO
  EXPECT_EQ(door.callerReceived.rfind(offer, 0) == 0, c.negotiates);
  if (!c.negotiates) {
    EXPECT_EQ(door.callerReceived.find('\xff'), std::string::npos)
        << "a telnet command on the BBS's stream";
  }
  // The box of the user information screen: CP437, or UTF-8.
  EXPECT_NE(door.callerReceived.find(c.utf8 ? "\xe2\x94\x8c" : "\xda"),
            std::string::npos);
  if (!c.utf8) {
    TestTerminal terminal;
    terminal.feed(door.callerReceived);
    EXPECT_NE(terminal.screenText().find("Real Name............ John Smith"),
              std::string::npos)
        << terminal.screenText();
  }
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  const std::string log = readFile(directory.path + "/ACTIVITY.LOG");
  EXPECT_NE(log.find("Processing Caller ID for JOHN SMITH"), std::string::npos);
  const std::size_t noted = log.find("Unusable, Caller on Standard Input/Output");
  if (c.note.empty()) {
    EXPECT_EQ(noted, std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(c.note + " Unusable, Caller on Standard Input/Output"),
              std::string::npos)
        << log;
  }
}

const Door32Case door32Cases[] = {
    {"SocketHandle", Handed::socket, "2", "3", {}, false, false, ""},
    {"SocketHandleWithTelnet", Handed::socket, "2", "3", {"--telnet"}, true, false, ""},
    {"SocketHandleInUtf8", Handed::socket, "2", "3", {"--charset=utf8"}, false, true, ""},
    // A line root owns: reopening it by name would be refused.
    {"PtyHandle", Handed::pty, "1", "3", {}, false, false, ""},
    {"PtyHandleInUtf8", Handed::pty, "1", "3", {"--charset=utf8"}, false, true, ""},
    // Type 2 with handle -1, as a bridge that rewrote the file leaves it.
    {"NoHandle", Handed::nothing, "2", "-1", {}, false, false,
     "DOOR32.SYS Comm Type 2 Handle -1"},
    {"NoHandleInUtf8", Handed::nothing, "2", "-1", {"--charset=utf8"}, false, true,
     "DOOR32.SYS Comm Type 2 Handle -1"},
    // Comm types that are none of 0, 1 and 2 name no line.
    {"CommTypeWord", Handed::nothing, "telnet", "3", {}, false, false,
     "DOOR32.SYS Comm Type telnet Handle 3"},
    {"CommTypeX", Handed::nothing, "x", "0", {}, false, false,
     "DOOR32.SYS Comm Type x Handle 0"},
    {"CommTypeEmpty", Handed::nothing, "", "-1", {}, false, false,
     "DOOR32.SYS Comm Type (none) Handle -1"},
    {"CommType3", Handed::nothing, "3", "-1", {}, false, false,
     "DOOR32.SYS Comm Type 3 Handle -1"},
    // Local mode in the file; the command line's --stdio wins.
    {"LocalWithStdio", Handed::nothing, "0", "-1", {"--stdio"}, false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(CommTypes, Door32Run, ::testing::ValuesIn(door32Cases),
                         [](const auto& info) { return info.param.name; });

// Line 11 outside 1-255, missing, or never reached because a Ctrl-Z in the
// alias ends the file: the door keeps /N2 and verifies the caller under
// TOLVE2.CFG; a node of its own (7) is taken, and TOLVE7.CFG is missing.
TEST(Door32Node, ANodeOutsideOneTo255KeepsTheCommandLinesNode) {
  const struct {
    const char* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"0", door32("2", "-1", "0"), true},
      {"256", door32("2", "-1", "256"), true},
      {"99999", door32("2", "-1", "99999"), true},
      {"-1", door32("2", "-1", "-1"), true},
      {"not a number", door32("2", "-1", "two"), true},
      {"no line 11", door32("2", "-1", ""), true},
      {"Ctrl-Z in the alias", door32("2", "-1", "1", "John\x1aSmith"), true},
      {"7", door32("2", "-1", "7"), false},
  };
  std::vector<std::thread> threads;
  for (const auto& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory directory;
      layOutDoor32Node(directory.path, c.text, 2);
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = directory.path;
      launch.arguments = {"/N2"};
      launch.linkOption = false;
      ASSERT_TRUE(launchDoor(door, launch)) << c.name;
      if (c.kept) {
        ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs)) << c.name;
        writeCaller(door, "\r");
      }
      ASSERT_TRUE(waitForExit(door, runMs)) << c.name;
      const std::string log = readFile(directory.path + "/ACTIVITY.LOG");
      EXPECT_EQ(log.find("Processing Caller ID for JOHN") != std::string::npos,
                c.kept)
          << c.name << "\n" << log;
      EXPECT_EQ(door.exitCode, c.kept ? 0 : 4) << c.name;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A BBS that runs the door on the modem line itself, its standard input and
// output, and names that line in DOOR32.SYS (a USB modem, which the door
// cannot tell from a sysop's terminal by its name): the line is the
// caller's only, never drawn on as the sysop's terminal.
TEST(Door32OwnTerminal, CommType1OnStandardInputIsNoSysopTerminal) {
  TempDirectory directory;
  layOutDoor32Node(directory.path, door32("1", "0"));
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  launch.link = CallerLink::none;
  launch.sysopTerminal = true;
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForSysop(door, "Press Any Key", runMs)) << door.sysopReceived;
  // CP437 as the caller's terminal wants it; the sysop's screen would come
  // as UTF-8.
  EXPECT_NE(door.sysopReceived.find('\xda'), std::string::npos);
  EXPECT_EQ(door.sysopReceived.find("\xe2\x94\x8c"), std::string::npos)
      << "the sysop's screen reached the caller";
  writeSysop(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

}  // namespace
