// SPDX-License-Identifier: MIT
// A door that cannot start, or cannot go on, for a caller of a BBS with
// nobody at a terminal of the door's: the sysop reads why in the system log
// and on standard error (unless that is the caller's line), naming the file,
// device or option and the fix; the caller gets one plain line.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/syslog_capture.h"

namespace {

constexpr int runMs = 30000;

struct ReportCase {
  const char* name;
  // Lays out the node; returns the launch's arguments.
  std::function<std::vector<std::string>(const std::string& node)> arrange;
  CallerLink link;
  bool linkOption;
  std::vector<std::string> environment;
  int exitCode;
  // The report ({node} is the node's directory), on standard error unless
  // standard error is the caller's line, and in the system log.
  std::string report;
  bool onStandardError;
  // The caller's one plain line, when the caller is reachable.
  bool callerLine;
};

std::string withNode(std::string text, const std::string& node) {
  for (std::size_t at; (at = text.find("{node}")) != std::string::npos;) {
    text.replace(at, 6, node);
  }
  return text;
}

std::vector<std::string> none(const std::string&) { return {}; }

TEST(StartupReports, EachFailureReachesTheSysopAndTheCallerGetsOneLine) {
  SyslogCapture syslog;
  std::string why;
  if (!syslog.start(why)) GTEST_SKIP() << why;
  // The drop file's COM1 is no serial line here: a BBS that runs its
  // doors on the caller's pty and has no modem.
  TestMount serialPort;
  if (!serialPort.bind("/dev/null", "/dev/ttyS0", why)) GTEST_SKIP() << why;

  const std::vector<ReportCase> cases = {
      {"COM1 in DOOR.SYS while standard input is a pty",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         return std::vector<std::string>{};
       },
       CallerLink::stdioPty, false, {}, 5,
       "cannot open /dev/ttyS0; the BBS runs doors on standard input: add "
       "--stdio",
       false, true},
      {"no TOLVE1.CFG on Synchronet's pty",
       none, CallerLink::stdioPty, false, {"SBBSNODE=/nonexistent/node1/"}, 1,
       "unable to find TOLVE1.CFG!", false, true},
      // Synchronet's Standard I/O: standard error is a pipe it copies to the
      // caller, so the sysop's report goes to the system log alone.
      {"no TOLVE1.CFG under Synchronet, standard error a pipe",
       none, CallerLink::stdioPty, false, {"SBBSNODE=/nonexistent/node1/"}, 1,
       "unable to find TOLVE1.CFG!", false, true},
      {"--charset=latin1",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         return std::vector<std::string>{"--charset=latin1"};
       },
       CallerLink::pipe, true, {}, 5,
       "--charset=latin1: not cp437, utf8 or auto", true, true},
      {"--socket=abc",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         return std::vector<std::string>{"--socket=abc"};
       },
       CallerLink::none, false, {}, 5, "--socket=abc: not a descriptor number",
       true, false},
      {"--socket=99",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         return std::vector<std::string>{"--socket=99"};
       },
       CallerLink::none, false, {}, 5,
       "--socket=99: descriptor 99 is not an open stream socket", true, false},
      {"--serial=/dev/nonexistent",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         return std::vector<std::string>{"--serial=/dev/nonexistent"};
       },
       CallerLink::none, false, {}, 5,
       "--serial=/dev/nonexistent: no such device",
       true, false},
      {"DOOR32.SYS comm type 0 with no terminal",
       [](const std::string& node) {
         NodeSetup setup;
         layOutNode(node, setup);
         std::string config = readFile(node + "/TOLVE1.CFG");
         config[0] = '4';
         writeFile(node + "/TOLVE1.CFG", config);
         writeFile(node + "/DOOR32.SYS",
                   "0\r\n-1\r\n38400\r\nBBS\r\n1\r\nJohn Smith\r\nJohnny\r\n"
                   "50\r\n60\r\n1\r\n1\r\n");
         return std::vector<std::string>{};
       },
       CallerLink::none, false, {}, 5,
       "the drop file says local (port or rate 0, DOOR32.SYS comm type 0), "
       "but the door has no terminal of the sysop's; a caller of the BBS "
       "needs --stdio or --socket=FD",
       true, false},
      {"no drop file, socket",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         unlink((node + "/DOOR.SYS").c_str());
         return std::vector<std::string>{};
       },
       CallerLink::socket, true, {}, 4, "unable to find {node}/DOOR.SYS", true,
       true},
      {"no EXITINFO.BBS after start-up",
       [](const std::string& node) {
         layOutNode(node, NodeSetup{});
         unlink((node + "/EXITINFO.BBS").c_str());
         return std::vector<std::string>{};
       },
       CallerLink::socket, true, {}, 2,
       "cannot open {node}/EXITINFO.BBS: no such file (in {node}: a directory",
       true, false},
      {"no BADNAMES.LST after start-up",
       [](const std::string& node) {
         NodeSetup setup;
         setup.badNames.reset();
         layOutNode(node, setup);
         return std::vector<std::string>{};
       },
       CallerLink::socket, true, {}, 1, "unable to find {node}/BADNAMES.LST",
       true, false},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory node;
    DoorLaunch launch;
    launch.workDir = node.path;
    launch.arguments = c.arrange(node.path);
    launch.link = c.link;
    launch.linkOption = c.linkOption;
    launch.environment = c.environment;
    if (c.link != CallerLink::stdioPty || std::string(c.name).ends_with("a pipe")) {
      launch.errorFile = node.path + "/stderr.txt";
    }
    const std::string record = readFile(node.path + "/EXITINFO.BBS");
    DoorProcess door;
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, c.exitCode);
    const std::string report = withNode(c.report, node.path);
    EXPECT_TRUE(syslog.waitFor("node 1: " + report, 10000)) << syslog.received;
    if (c.onStandardError) {
      EXPECT_EQ(readFile(launch.errorFile).rfind("tolven: node 1: " + report, 0), 0u)
          << readFile(launch.errorFile);
    } else if (!launch.errorFile.empty()) {
      EXPECT_EQ(readFile(launch.errorFile), "");
    }
    if (c.callerLine) {
      // One plain line: no colours, no bells, said once.
      EXPECT_EQ(countOf(door.callerReceived, report + "\r\n") +
                    countOf(door.callerReceived, report + "\r\r\n"),
                1u)
          << door.callerReceived;
      EXPECT_EQ(door.callerReceived.find("??"), std::string::npos);
      EXPECT_EQ(door.callerReceived.find('\a'), std::string::npos);
      EXPECT_EQ(door.callerReceived.find("fossil"), std::string::npos);
      EXPECT_EQ(door.callerReceived.find("\x1b[1;"), std::string::npos);
    }
    EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record);
  }
}

// --help and -h print the usage on standard output, as /? does when the
// door has no terminal; nothing is read, every one ends with 0.
TEST(StartupReports, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(option);
    TempDirectory node;
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = node.path;
    launch.arguments = {option};
    launch.link = CallerLink::pipe;
    launch.linkOption = false;
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(door.callerReceived.find("[command line help]\n"), std::string::npos)
        << door.callerReceived;
    EXPECT_NE(door.callerReceived.find("   --hangup-exit=N, --hangup-file=PATH"),
              std::string::npos);
  }
}

}  // namespace
