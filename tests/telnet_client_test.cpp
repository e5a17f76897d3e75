// SPDX-License-Identifier: MIT
// The door on a TCP connection from the real telnet client, which a caller
// would use: the client runs on a pty of the test, its terminal rendered by
// libvterm, and connects over loopback to the test, which hands the
// accepted connection to the door as --socket=3.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/spawn.h"
#include "testing/vterm_screen.h"

namespace {

constexpr const char* telnetProgram = "/usr/bin/telnet";
constexpr int runMs = 30000;

// The telnet client on a pty of 80 x 25, and what its terminal shows.
struct TelnetClient {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // the test's handle, to read the client's tty mode
  std::string received;
  bool exited = false;
  int status = 0;

  ~TelnetClient() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  bool start(int port, const std::string& home) {
    PtyPair pty;
    if (!openPtyPair(pty, false)) return false;
    master = pty.master;
    slave = pty.slave;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // No ~/.telnetrc of the machine's user changes the client.
    std::vector<std::string> environment = {"HOME=" + home, "TERM=xterm"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view inherited(*entry);
      if (!inherited.starts_with("HOME=") && !inherited.starts_with("TERM=")) {
        environment.emplace_back(inherited);
      }
    }
    ChildSetup child;
    child.program = telnetProgram;
    child.words = {"telnet", "127.0.0.1", std::to_string(port)};
    child.environment = environment;
    child.controllingTty = pty.slaveName;
    pid = spawnChild(child);
    return pid > 0;
  }

  // Reads what the client showed, for at most |ms|.
  void pump(int ms) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[65536];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0)
      received.append(buffer, std::size_t(n));
  }

  bool ended() {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    return exited;
  }

  bool type(const std::string& keys) {
    return write(master, keys.data(), keys.size()) == ssize_t(keys.size());
  }

  std::string screen() const {
    TestTerminal terminal;
    terminal.feed(received);
    return terminal.screenText();
  }
};

// Waits for |text| on the client's screen (or, with |raw|, anywhere in what
// it printed) while keeping the door's end reaped; false at the deadline.
bool waitForScreen(TelnetClient& client, DoorProcess& door,
                   const std::string& text, int timeoutMs, bool raw = false) {
  int64_t deadline = monotonicNowMs() + timeoutMs;
  while ((raw ? client.received : client.screen()).find(text) ==
         std::string::npos) {
    if (monotonicNowMs() > deadline) return false;
    client.pump(50);
    collectFor(door, 0);
  }
  return true;
}

class TelnetClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(telnetProgram, X_OK) != 0)
      GTEST_SKIP() << telnetProgram
                   << " is not installed (Debian package inetutils-telnet)";
    signal(SIGPIPE, SIG_IGN);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address),
                   sizeof address),
              0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
  }

  // Starts the client, takes its connection and hands it to the door.
  void connect(const NodeSetup& setup) {
    layOutNode(directory.path, setup);
    ASSERT_TRUE(client.start(port, directory.path));
    pollfd p = {listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, runMs), 1) << "the client did not connect";
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    DoorLaunch launch;
    launch.workDir = directory.path;
    launch.arguments = {"--socket=3"};
    launch.link = CallerLink::none;
    launch.inheritedFd = connection;
    bool launched = launchDoor(door, launch);
    // The door holds the only descriptor of the connection now.
    close(connection);
    ASSERT_TRUE(launched);
  }

  TempDirectory directory;
  int listener = -1;
  int port = 0;
  TelnetClient client;
  DoorProcess door;
};

TEST_F(TelnetClientTest, YAnswersAtOnceUnechoedAndTheRecordIsUpdated) {
  NodeSetup setup;
  setup.record.voicePhone = "555-987-6543";
  connect(setup);
  ASSERT_TRUE(waitForScreen(client, door,
                            "Is 555-123-4567 the number you usually call from?",
                            runMs))
      << client.screen();

  // The client is in character mode and leaves the echo to the door.
  termios mode;
  ASSERT_EQ(tcgetattr(client.slave, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);

  std::size_t before = client.received.size();
  ASSERT_TRUE(client.type("Y"));  // no Enter
  ASSERT_TRUE(waitForScreen(client, door, "Press Any Key", runMs))
      << client.screen();
  EXPECT_NE(client.received[before], 'Y') << "the client echoed the key";
  std::printf("The client's screen at the last key:\n%s",
              client.screen().c_str());

  ASSERT_TRUE(client.type("\r"));
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  // The door's end closes the connection, and the client says so.
  ASSERT_TRUE(waitForScreen(client, door, "Connection closed by foreign host.",
                            runMs, true))
      << client.screen();
  std::printf("The client's final screen:\n%s", client.screen().c_str());

  std::string expected = userRecordImage(setup.record);
  putRecordString(expected, recordOffset::voicePhone, "555-123-4567");
  EXPECT_TRUE(readFile(directory.path + "/EXITINFO.BBS") == expected)
      << "the record is not the updated one";
  EXPECT_NE(readFile(directory.path + "/ACTIVITY.LOG")
                .find("User Updated their Voice Number"),
            std::string::npos);
}

TEST_F(TelnetClientTest, TheDoorsHangUpClosesTheClientsConnection) {
  NodeSetup setup;
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
  connect(setup);
  ASSERT_TRUE(waitForScreen(client, door, "Press Any Key", runMs))
      << client.screen();
  ASSERT_TRUE(client.type("x"));
  // The connection ends while the door still holds DTR "down".
  ASSERT_TRUE(waitForScreen(client, door, "Connection closed by foreign host.",
                            runMs, true))
      << client.screen();
  int64_t deadline = monotonicNowMs() + runMs;
  while (!client.ended() && monotonicNowMs() < deadline) client.pump(20);
  EXPECT_TRUE(client.ended()) << "the client is still connected";
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_NE(readFile(directory.path + "/ACTIVITY.LOG")
                .find("Carrier Dropped on User"),
            std::string::npos);
}

}  // namespace
