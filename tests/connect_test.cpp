// SPDX-License-Identifier: MIT
// --connect: the door connects to the door port a BBS listens on (a
// listener of the test here) and runs the call over it. That stream is the
// BBS's: no telnet negotiation, byte 255 sent as it is and taken as a key,
// unless --telnet asks for telnet. A port nobody listens on, or a value
// that names none, ends the door with exit code 11 and says why.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int runMs = 30000;

// A listener on a free port of 127.0.0.1; the port is closed again when
// |listening| is false, so that nobody answers there.
struct DoorPort {
  int fd = -1;
  int port = 0;
  explicit DoorPort(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 1) != 0))
      return;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    if (!listening) {
      close(fd);
      fd = -1;
    }
  }
  ~DoorPort() {
    if (fd >= 0) close(fd);
  }
  // The door's connection, once it came; -1 at the deadline.
  int accepted(int timeoutMs) const {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
};

struct ConnectCase {
  const char* name;
  // The value of --connect for the port.
  std::string (*target)(int port);
  bool telnet;
  // The door's standard input and output are a terminal, as ENiGMA½ runs
  // socket doors on a pty it never reads: no sysop's screen goes there,
  // and the door offers attach instead.
  bool terminalOnStdio = false;
};

TEST(Connect, AWholeMismatchRunOverTheBbsDoorPort) {
  const ConnectCase cases[] = {
      {"port on this machine", [](int port) { return std::to_string(port); },
       false},
      {"host and port",
       [](int port) { return "127.0.0.1:" + std::to_string(port); }, false},
      {"--telnet", [](int port) { return std::to_string(port); }, true},
      {"a pty on standard input and output",
       [](int port) { return std::to_string(port); }, false, true},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    NodeSetup setup;
    setup.record.voicePhone = "555-987-6543";
    layOutNode(directory.path, setup);
    // A 255 of the door's own, in the screen of the mismatch.
    writeFile(directory.path + "/CIDNOTOK.ANS", "NUMBER MISMATCH \xff SCREEN");
    DoorPort bbs(true);
    ASSERT_GT(bbs.port, 0);
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = directory.path;
    launch.link = CallerLink::none;
    launch.arguments = {"--connect=" + c.target(bbs.port)};
    if (c.telnet) launch.arguments.push_back("--telnet");
    launch.sysopTerminal = c.terminalOnStdio;
    ASSERT_TRUE(launchDoor(door, launch));
    const int connection = bbs.accepted(runMs);
    ASSERT_GE(connection, 0) << "the door did not connect";
    door.callerFd = door.callerReadFd = connection;

    ASSERT_TRUE(waitForCaller(door, "the number you usually call from?", runMs));
    const std::string& seen = door.callerReceived;
    if (c.telnet) {
      EXPECT_EQ(seen.rfind(std::string("\xff\xfb\x01", 3), 0), 0u);
      EXPECT_NE(seen.find("MISMATCH \xff\xff SCREEN"), std::string::npos);
      writeCaller(door, "Y");
    } else {
      // The screen's 255 and no other: no negotiation, nothing doubled.
      EXPECT_EQ(seen.find('\xff'), seen.find("\xff SCREEN"));
      EXPECT_EQ(seen.find('\xff', seen.find('\xff') + 1), std::string::npos);
      // A 255 from the BBS is a key, not the start of a telnet command
      // that would take the Y with it.
      writeCaller(door, "\xffY");
    }
    ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs)) << seen;
    if (c.terminalOnStdio) {
      EXPECT_EQ(door.sysopReceived, "") << "the door drew on the BBS's pty";
      EXPECT_TRUE(pathExists(attachSocketOf(door))) << "no attach offered";
    }
    writeCaller(door, "\r");
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, 0);
    std::string expected = userRecordImage(setup.record);
    putRecordString(expected, recordOffset::voicePhone, "555-123-4567");
    EXPECT_TRUE(readFile(directory.path + "/EXITINFO.BBS") == expected)
        << "the record is not the updated one";
  }
}

TEST(Connect, NoDoorPortEndsWithCode11AndSaysWhy) {
  DoorPort closed(false);
  ASSERT_GT(closed.port, 0);
  const std::string port = std::to_string(closed.port);
  const struct {
    std::string value;
    std::string message;
  } cases[] = {
      {port, "cannot connect to the BBS's door port, port " + port +
                 " on this machine: Connection refused"},
      {"127.0.0.1:" + port, "cannot connect to the BBS's door port, 127.0.0.1:" +
                                port + ": Connection refused"},
      {"bbs", "--connect=bbs is not [HOST:]PORT with a port of 1-65535"},
      {"127.0.0.1:70000",
       "--connect=127.0.0.1:70000 is not [HOST:]PORT with a port of 1-65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempDirectory directory;
    layOutNode(directory.path, NodeSetup{});
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = directory.path;
    launch.link = CallerLink::none;
    launch.arguments = {"--connect=" + c.value};
    launch.errorFile = directory.path + "/stderr.txt";
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, 11);
    EXPECT_EQ(readFile(launch.errorFile), "tolven: node 1: " + c.message + "\n");
  }
}

}  // namespace
