// SPDX-License-Identifier: MIT
// A sysop attaching to a running door with `tolven --attach`: the door on
// --stdio with the caller played over pipes, the client on a pty of its own
// read through libvterm.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/attach_client.h"
#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 15000;

// The caller's screen, a row that fills the width joined to the next as the
// text wrapped there.
std::string callerScreen(const DoorProcess& door) {
  TestTerminal terminal;
  terminal.feed(door.callerReceived);
  std::string text;
  for (int row = 1; row <= 25; row++) {
    std::string line = terminal.rowText(row);
    text += line;
    if (line.size() < 80) text += '\n';
  }
  return text;
}

bool waitForCallerScreen(DoorProcess& door, const std::string& text, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (callerScreen(door).find(text) != std::string::npos) return true;
    collectFor(door, 20);
  }
  return false;
}

// Starts the door on --stdio in |node| and waits for its key prompt.
bool startDoor(DoorProcess& door, const std::string& node, const NodeSetup& setup = {},
               std::vector<std::string> environment = {}) {
  layOutNode(node, setup);
  DoorLaunch launch;
  launch.workDir = node;
  launch.link = CallerLink::pipe;
  launch.environment = std::move(environment);
  return launchDoor(door, launch) && waitForCaller(door, "Press Any Key", runMs);
}

// Checks that every byte of |stream| is one the presenter writes: glyphs,
// and the cursor, colour, clear, wrap and cursor-visibility sequences; CR
// and LF only in the client's own last line.
std::string foreignBytes(const std::string& stream) {
  for (std::size_t i = 0; i < stream.size(); i++) {
    unsigned char c = static_cast<unsigned char>(stream[i]);
    if (c == '\r' || c == '\n') continue;
    if (c != 0x1b) {
      if (c < 0x20 || c == 0x7f) return "control byte " + std::to_string(c) + " at " + std::to_string(i);
      continue;
    }
    if (i + 1 >= stream.size() || stream[i + 1] != '[') {
      return "ESC not followed by [ at " + std::to_string(i);
    }
    std::size_t j = i + 2;
    while (j < stream.size() && (std::isdigit(static_cast<unsigned char>(stream[j])) ||
                                 stream[j] == ';' || stream[j] == '?')) {
      j++;
    }
    if (j >= stream.size() || std::string("HmJlh").find(stream[j]) == std::string::npos) {
      return "unknown sequence at " + std::to_string(i) + ": " + stream.substr(i, 12);
    }
    i = j;
  }
  return "";
}

TEST(Attach, ClientShowsTheCallersScreenCellForCellWithTheStatusLine) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient client;
  ASSERT_TRUE(startClient(client, door, {"--attach"}));
  // At first the status line says how to detach, then it is the status line.
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs)) << client.row(25);
  ASSERT_TRUE(waitForClientRow(client, door, 25, "alt-z", runMs)) << client.row(25);

  TestTerminal caller, sysop;
  caller.feed(door.callerReceived);
  client.render(sysop);
  for (int row = 1; row <= 24; row++) {
    for (int column = 1; column <= 80; column++) {
      ASSERT_EQ(sysop.character(column, row), caller.character(column, row))
          << column << "," << row << "\n" << sysop.screenText();
      ASSERT_EQ(sysop.attribute(column, row), caller.attribute(column, row))
          << column << "," << row;
    }
  }
  EXPECT_NE(sysop.rowText(25).find("John Smith"), std::string::npos) << sysop.rowText(25);
  EXPECT_NE(sysop.rowText(25).find("- TOLVEN 1.1.5 -"), std::string::npos);
  EXPECT_EQ(sysop.attribute(9, 25), 0x1F) << "the name in white on blue";
  EXPECT_EQ(foreignBytes(client.received), "");

  // The door's end ends the client with its message and its terminal back.
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  ASSERT_TRUE(waitForClientExit(client, door, runMs));
  EXPECT_EQ(client.exitCode, 0);
  EXPECT_NE(client.received.find("The door on node 1 ended: exit code 0 (normal end)."),
            std::string::npos);
  EXPECT_EQ(terminalModeDefects(client.slave), "");
  EXPECT_NE(activityLog(node.path).find("Sysop attached, uid " + std::to_string(getuid())),
            std::string::npos);
  EXPECT_FALSE(pathExists(attachSocketOf(door))) << "the socket is removed at the end";
}

TEST(Attach, ChatFromTheClientAndTheCallersEscapesNeverReachIt) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient client;
  ASSERT_TRUE(startClient(client, door, {"--attach=" + attachSocketOf(door)}));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs));

  typeAtClient(client, "\x1b" "c");
  ASSERT_TRUE(waitForCallerScreen(door, "chat mode initiated", runMs)) << callerScreen(door);
  typeAtClient(client, "hello from the sysop\r");
  ASSERT_TRUE(waitForCallerScreen(door, "hello from the sysop", runMs)) << callerScreen(door);
  // A pasted text arrives whole, however the client cuts it.
  std::string pasted;
  for (int i = 0; pasted.size() < 600; i++) pasted += "word" + std::to_string(i) + " ";
  typeAtClient(client, pasted);
  ASSERT_TRUE(waitForCaller(door, pasted, runMs)) << "the paste lost bytes";

  // A title change, a bell, a clear and a colour typed by the caller.
  writeCaller(door, "\x1b]0;owned\x07\x1b[2J\x1b[31m\x9b" "5iRED");
  ASSERT_TRUE(waitForClientText(client, door, "RED", runMs));
  typeAtClient(client, "\x1b" "c");
  ASSERT_TRUE(waitForCallerScreen(door, "chat mode terminated", runMs)) << callerScreen(door);
  EXPECT_EQ(foreignBytes(client.received), "");
  EXPECT_EQ(client.received.find("owned\x07"), std::string::npos);

  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  ASSERT_TRUE(waitForClientExit(client, door, runMs));
  EXPECT_EQ(foreignBytes(client.received), "");
}

TEST(Attach, AltHFromTheClientEndsTheRunAsTheHangUpDoes) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient client;
  ASSERT_TRUE(startClient(client, door, {"--attach"}));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs));
  typeAtClient(client, "\x1b" "h");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  ASSERT_TRUE(waitForClientExit(client, door, runMs));
  EXPECT_NE(client.received.find("ended: exit code " + std::to_string(door.exitCode)),
            std::string::npos);
  EXPECT_EQ(activityLog(node.path).find("Normal Program Termination"), std::string::npos)
      << "the run did not go on to its normal end";
  // The log says who ended the call.
  std::vector<std::string> texts = logTexts(activityLog(node.path));
  const std::string uid = "uid " + std::to_string(getuid());
  auto attached = std::find(texts.begin(), texts.end(), "Sysop attached, " + uid);
  ASSERT_NE(attached, texts.end());
  EXPECT_NE(std::find(attached, texts.end(), "Sysop hang-up (Alt-H), " + uid), texts.end())
      << activityLog(node.path);
}

TEST(Attach, OneClientControlsOthersWatchAndDetachingLeavesTheDoorRunning) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient first, second;
  ASSERT_TRUE(startClient(first, door, {"--attach"}));
  ASSERT_TRUE(waitForClientRow(first, door, 25, "Ctrl-] detaches", runMs));
  ASSERT_TRUE(startClient(second, door, {"--attach"}));
  ASSERT_TRUE(waitForClientRow(second, door, 25, "Watching only", runMs)) << second.row(25);
  // A watcher's keys reach nobody.
  typeAtClient(second, "\x1b" "h");

  typeAtClient(first, "\x1d");
  ASSERT_TRUE(waitForClientExit(first, door, runMs));
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_NE(first.received.find("Detached; the door on node 1 runs on."), std::string::npos);
  EXPECT_EQ(terminalModeDefects(first.slave), "");
  ASSERT_TRUE(waitForClientRow(second, door, 25, "You control this door now", runMs));
  typeAtClient(second, "\x1d");
  ASSERT_TRUE(waitForClientExit(second, door, runMs));

  std::string uid = "uid " + std::to_string(getuid());
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop detached, " + uid, runMs));
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  std::vector<std::string> texts = logTexts(activityLog(node.path));
  auto count = [&](const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
  };
  EXPECT_EQ(count("Sysop attached, " + uid), 1);
  EXPECT_EQ(count("Sysop attached, " + uid + ", watching only"), 1);
  EXPECT_EQ(count("Sysop detached, " + uid), 2);
  EXPECT_EQ(count("Normal Program Termination"), 1) << "the watcher's Alt-H hung up";
}

TEST(Attach, AClientKilledMidSessionLeavesTheRunAlone) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient client;
  ASSERT_TRUE(startClient(client, door, {"--attach"}));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs));
  kill(client.pid, SIGKILL);
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop detached", runMs));
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

TEST(Attach, TheClientsSizeShapesThePicture) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  TestTerminal caller;
  caller.feed(door.callerReceived);

  // 24 rows, as xterm opens: the status line on the last row, the mirror
  // without its top row.
  AttachClient shortClient;
  ASSERT_TRUE(startClient(shortClient, door, {"--attach"}, 80, 24));
  ASSERT_TRUE(waitForClientRow(shortClient, door, 24, "Ctrl-] detaches", runMs)) << shortClient.row(24);
  for (int row = 2; row <= 24; row++) EXPECT_EQ(shortClient.row(row - 1), caller.rowText(row));
  typeAtClient(shortClient, "\x1d");
  ASSERT_TRUE(waitForClientExit(shortClient, door, runMs));

  // Too narrow a terminal gets a notice; widened, the picture.
  AttachClient narrow;
  ASSERT_TRUE(startClient(narrow, door, {"--attach"}, 60, 25));
  ASSERT_TRUE(waitForClientRow(narrow, door, 1, "TOLVEN needs a terminal of at least 80", runMs))
      << narrow.row(1);
  winsize size = {};
  size.ws_col = 80;
  size.ws_row = 25;
  ioctl(narrow.master, TIOCSWINSZ, &size);
  int nameRow = 1;
  while (nameRow < 24 && caller.rowText(nameRow).find("Real Name") == std::string::npos) nameRow++;
  ASSERT_TRUE(waitForClientRow(narrow, door, nameRow, "Real Name", runMs)) << narrow.row(nameRow);
  EXPECT_EQ(narrow.row(1), caller.rowText(1));
}

TEST(Attach, ListShowsTheRunningNodes) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  AttachClient list;
  ASSERT_TRUE(startClient(list, door, {"--list"}));
  ASSERT_TRUE(waitForClientExit(list, door, runMs));
  EXPECT_NE(list.received.find("node 1    John Smith, "), std::string::npos) << list.received;
}

// Connects to |path| as |uid| (from a forked child) and returns what the
// door answered to a hello, or why nothing came.
std::string answerToUid(const std::string& path, uid_t uid) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
    // The door may have answered and hung up before the hello is sent.
    const char hello[] = {'H', 0, 5, 0, 80, 0, 25, 'a'};
    send(fd, hello, sizeof hello, MSG_NOSIGNAL);
    char buffer[512];
    pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, 10000) <= 0) _exit(5);
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) _exit(6);
    if (n < 0) _exit(errno < 100 ? 100 + errno : 99);
    if (write(pipeFds[1], buffer, std::size_t(n)) != n) _exit(4);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (answer.empty()) answer = "child ended with status " + std::to_string(status);
  return answer;
}

TEST(AttachAccess, ThePlaceIsPrivateAndAPeerOfAnotherUidIsRefused) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  std::string socketPath = attachSocketOf(door);
  struct stat directory, socketFile;
  ASSERT_EQ(lstat((door.runtime.path + "/tolven").c_str(), &directory), 0);
  ASSERT_EQ(lstat(socketPath.c_str(), &socketFile), 0);
  EXPECT_EQ(directory.st_mode & 07777, 0700u);
  EXPECT_EQ(directory.st_uid, geteuid());
  EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
  EXPECT_EQ(socketFile.st_mode & 07777, 0600u);

  if (geteuid() != 0) GTEST_SKIP() << "a peer of another uid needs the test to run as root";
  // Were the socket reachable for everybody, the door itself still sends
  // another user away.
  chmod(door.runtime.path.c_str(), 0711);
  chmod((door.runtime.path + "/tolven").c_str(), 0711);
  chmod(socketPath.c_str(), 0666);
  std::string answer = answerToUid(socketPath, 65534);
  EXPECT_NE(answer.find("Not allowed: uid 65534 may not attach"), std::string::npos) << answer;
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop attach refused, uid 65534", runMs));
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

TEST(AttachAccess, AnUnsafeDirectoryGetsNoSocketAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char* why;
    bool needsRoot;
  };
  const Case cases[] = {
      {"symbolic link", "is a symbolic link", false},
      {"writable by the group", "is writable by others", false},
      {"another user's", "belongs to another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      std::printf("skipped \"%s\": needs root to give the directory away\n", c.name);
      continue;
    }
    TempDirectory node;
    TempDirectory runtime;
    std::string place = runtime.path + "/tolven";
    if (std::string(c.name) == "symbolic link") {
      ASSERT_EQ(mkdir((runtime.path + "/elsewhere").c_str(), 0700), 0);
      ASSERT_EQ(symlink("elsewhere", place.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
      if (c.needsRoot) {
        ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
      } else {
        ASSERT_EQ(chmod(place.c_str(), 0770), 0);
      }
    }
    DoorProcess door;
    ASSERT_TRUE(startDoor(door, node.path, {}, {"XDG_RUNTIME_DIR=" + runtime.path}));
    writeCaller(door, "x");
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_NE(activityLog(node.path).find("No attach socket: " + place + " " + c.why),
              std::string::npos)
        << activityLog(node.path);
    EXPECT_FALSE(pathExists(place + "/node1.sock"));
    EXPECT_FALSE(pathExists(runtime.path + "/elsewhere/node1.sock"));
  }
}

TEST(AttachSocket, AStaleSocketIsReplacedAndALiveDoorsIsLeftAlone) {
  TempDirectory runtime;
  std::string place = runtime.path + "/tolven";
  std::string path = place + "/node1.sock";
  ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
  {
    // What a door killed with SIGKILL leaves: a socket nobody listens on.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.path};
  TempDirectory firstNode, secondNode;
  DoorProcess first, second;
  ASSERT_TRUE(startDoor(first, firstNode.path, {}, environment));
  ASSERT_TRUE(startDoor(second, secondNode.path, {}, environment));
  writeCaller(second, "x");
  ASSERT_TRUE(waitForExit(second, runMs));
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(activityLog(secondNode.path)
                .find("No attach socket: " + path + " is in use by another door on this node"),
            std::string::npos)
      << activityLog(secondNode.path);

  // The first door's socket outlived the second door and answers.
  AttachClient client;
  ASSERT_TRUE(startClient(client, first, {"--attach=" + path}));
  ASSERT_TRUE(waitForClientRow(client, first, 25, "Ctrl-] detaches", runMs));
  // A signal ends the door, the client with it, and takes the socket away.
  signalDoor(first, SIGTERM);
  ASSERT_TRUE(waitForExit(first, runMs));
  EXPECT_EQ(first.exitCode, 128 + SIGTERM);
  ASSERT_TRUE(waitForClientExit(client, first, runMs));
  EXPECT_NE(client.received.find("exit code 143 (ended by SIGTERM)"), std::string::npos);
  EXPECT_FALSE(pathExists(path));
}

// A socket bound at |path| (the test's own), listening with |backlog|; -1
// on a failure.
int listenAt(const std::string& path, int backlog) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Connects to |path| and says hello as a client; -1 on a failure.
int helloPeer(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const char hello[] = {'H', 0, 5, 0, 80, 0, 25, 'a'};
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, hello, sizeof hello) != ssize_t(sizeof hello)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

TEST(AttachClientFaults, ARefusalFailsWhateverTheClientsInputAndAnAnswerComesFirst) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoor(door, node.path));
  const std::string path = attachSocketOf(door);
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + door.runtime.path};
  // Four sysops take every place.
  int peers[4];
  for (int& peer : peers) ASSERT_GE(peer = helloPeer(path), 0);
  for (int waited = 0; waited < runMs; waited += 20) {
    if (countOf(activityLog(node.path), "Sysop attached") == 4) break;
    collectFor(door, 20);
  }
  ASSERT_EQ(countOf(activityLog(node.path), "Sysop attached"), 4u) << activityLog(node.path);

  // Standard input from /dev/null: its end is there before the answer.
  ProgramRun refused = runProgram(TOLVEN_DOOR, {"--attach=" + path}, environment, runMs);
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("refused: Too many sysops are attached."), std::string::npos)
      << refused.out;

  // With a place free, the first drawing comes before the end of input
  // detaches.
  close(peers[0]);
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop detached", runMs));
  ProgramRun attached = runProgram(TOLVEN_DOOR, {"--attach=" + path}, environment, runMs);
  ASSERT_TRUE(attached.exited);
  EXPECT_EQ(attached.exitCode, 0) << attached.out << attached.err;
  EXPECT_NE(attached.out.find("Press Any Key"), std::string::npos) << attached.out;
  EXPECT_NE(attached.out.find("Detached; the door at " + path + " runs on."), std::string::npos);
  for (int i = 1; i < 4; i++) close(peers[i]);
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

TEST(AttachClientFaults, ADoorsTerminalCommandsNeverReachTheSysopsTerminal) {
  // Whatever serves the socket sends a title, a clipboard write and a bell
  // to draw; the client writes the text and none of them.
  TempDirectory runtime;
  ASSERT_EQ(mkdir((runtime.path + "/tolven").c_str(), 0700), 0);
  const std::string path = runtime.path + "/tolven/node1.sock";
  int listener = listenAt(path, 4);
  ASSERT_GE(listener, 0);
  AttachClient client;
  DoorProcess none;
  ASSERT_TRUE(startClientWith(client, {TOLVEN_DOOR, "--attach"},
                              doorEnvironment(runtime.path)));
  pollfd in = {listener, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, runMs), 1);
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  const std::string drawing = "\x1b]0;owned\x07\x1b]52;c;U2VjcmV0\x07\x1b[2;1HSHOWN TEXT\x07";
  std::string frames = {'D', 0, char(drawing.size())};
  frames += drawing;
  frames += std::string{'E', 0, 1, 0};
  ASSERT_EQ(write(server, frames.data(), frames.size()), ssize_t(frames.size()));
  ASSERT_TRUE(waitForClientExit(client, none, runMs));
  EXPECT_EQ(client.exitCode, 0);
  EXPECT_NE(client.received.find("SHOWN TEXT"), std::string::npos) << client.received;
  EXPECT_EQ(client.received.find("\x1b]"), std::string::npos);
  EXPECT_EQ(client.received.find('\x07'), std::string::npos);
  EXPECT_EQ(foreignBytes(client.received), "");
  close(server);
  close(listener);
}

TEST(AttachClientFaults, AFullBacklogNeverHoldsTheClientAndNamesAreShownVisibly) {
  TempDirectory runtime;
  ASSERT_EQ(mkdir((runtime.path + "/tolven").c_str(), 0700), 0);
  const std::string place = runtime.path + "/tolven";
  // A listener that never accepts, its backlog full.
  int listener = listenAt(place + "/node1.sock", 0);
  ASSERT_GE(listener, 0);
  std::vector<int> waiting;
  for (int i = 0; i < 64; i++) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (place + "/node1.sock").c_str(), sizeof address.sun_path - 1);
    int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
    if (connected != 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
  }
  // A socket whose name holds a title sequence.
  int named = listenAt(place + "/node\x1b]0;owned\x07" "2.sock", 1);
  ASSERT_GE(named, 0);
  close(named);

  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.path};
  ProgramRun list = runProgram(TOLVEN_DOOR, {"--list"}, environment, 4 * runMs);
  ASSERT_TRUE(list.exited) << "--list waited for ever";
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("node 1    no door answers: no answer in time"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("node \\x1B]0;owned\\x072 no door answers"), std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(list.out.find('\x07'), std::string::npos);

  // The path itself: by node number the client would look in the places
  // other tests' doors share too.
  ProgramRun attach =
      runProgram(TOLVEN_DOOR, {"--attach=" + place + "/node1.sock"}, environment, 4 * runMs);
  ASSERT_TRUE(attach.exited) << "--attach waited for ever";
  EXPECT_EQ(attach.exitCode, 1);
  EXPECT_NE(attach.err.find("node1.sock: no answer in time"), std::string::npos) << attach.err;
  for (int fd : waiting) close(fd);
  close(listener);
}

TEST(AttachFaults, APeerThatNeverReadsCostsTheCallerNothing) {
  TempDirectory node;
  NodeSetup setup;
  // A number that differs from the record and is on the bad-numbers list:
  // the door asks, then shows BADNUMB.ANS, 4 MB of it.
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 5550000000";
  layOutNode(node.path, setup);
  std::string screen;
  while (screen.size() < 4 * 1024 * 1024) {
    screen += "\x1b[1;3" + std::to_string(screen.size() % 8) + "m\xB0\xB1\xB2\xDB";
    if (screen.size() % 64 < 8) screen += "\r\n";
  }
  screen += "\x1b[0mEND OF SCREEN";
  writeFile(node.path + "/BADNUMB.ANS", screen);
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::pipe;
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForCaller(door, "Yes", runMs));

  // The peer says hello and never reads a byte.
  int peer = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = attachSocketOf(door);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char hello[] = {'H', 0, 5, 0, 80, 0, 25, 'a'};
  ASSERT_EQ(write(peer, hello, sizeof hello), ssize_t(sizeof hello));
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop attached", runMs));

  const long attachedKb = processStatusKb(door.pid, "VmHWM");
  writeCaller(door, "Y");
  long peakKb = 0;
  while (door.callerReceived.find("END OF SCREEN") == std::string::npos) {
    peakKb = std::max(peakKb, processStatusKb(door.pid, "VmHWM"));
    if (!waitForCaller(door, "END OF SCREEN", 50) && door.exited) break;
  }
  ASSERT_NE(door.callerReceived.find("END OF SCREEN"), std::string::npos)
      << "the caller did not get the whole screen";
  ASSERT_TRUE(waitForExit(door, 60000));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_GT(peakKb, 0);
  // Holding the screen back for the peer would grow the door by megabytes;
  // sending it past the peer grows it by a few hundred kB.
  EXPECT_LT(peakKb - attachedKb, 4 * 1024) << "the door's growth in kB while it sent the screen";
#ifndef __SANITIZE_ADDRESS__
  // The sanitizers' shadow memory makes the whole figure meaningless there.
  EXPECT_LT(peakKb, 16 * 1024) << "the door's peak resident memory in kB";
#endif
  close(peer);
}

// The stopped or undrained sysop terminal never holds the door: each
// signal ends it at once.
TEST(SysopTerminalFaults, AStoppedOrUndrainedTerminalNeverHoldsTheDoor) {
  struct Case {
    const char* name;
    bool stopped;  // tcflow TCOOFF; else filled up and never read
    int signal;
    int exitCode;
  };
  const Case cases[] = {
      {"stopped, SIGHUP", true, SIGHUP, 10},
      {"stopped, SIGTERM", true, SIGTERM, 128 + SIGTERM},
      {"stopped, SIGINT", true, SIGINT, 128 + SIGINT},
      {"undrained, SIGHUP", false, SIGHUP, 10},
      {"undrained, SIGTERM", false, SIGTERM, 128 + SIGTERM},
      {"undrained, SIGINT", false, SIGINT, 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory node;
    layOutNode(node.path, NodeSetup{});
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = node.path;
    launch.link = CallerLink::socket;
    launch.sysopTerminal = true;
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
    ASSERT_TRUE(waitForSysop(door, "Press Any Key", runMs));
    // From here on the test reads nothing more from the sysop's terminal.
    int sysopMaster = door.sysopFd;
    door.sysopFd = -1;
    if (c.stopped) {
      ASSERT_EQ(tcflow(door.sysopSlaveFd, TCOOFF), 0);
    } else {
      fcntl(door.sysopSlaveFd, F_SETFL, fcntl(door.sysopSlaveFd, F_GETFL) | O_NONBLOCK);
      std::string filler(4096, 'f');
      while (write(door.sysopSlaveFd, filler.data(), filler.size()) > 0) {
      }
      ASSERT_EQ(errno, EAGAIN);
    }
    // A new size makes the door draw its whole screen again, and a time
    // toggle of the status line more.
    winsize size = {};
    size.ws_col = 100;
    size.ws_row = 30;
    ioctl(sysopMaster, TIOCSWINSZ, &size);
    for (int i = 0; i < 50; i++) {
      ASSERT_EQ(write(sysopMaster, "\x1bz", 2), 2);
    }
    // The door takes the sysop's keys while its terminal is stuck.
    for (int waited = 0; waited < runMs; waited += 10) {
      int unread = 0;
      ioctl(door.sysopSlaveFd, FIONREAD, &unread);
      if (unread == 0) break;
      collectFor(door, 10);
    }
    signalDoor(door, c.signal);
    ASSERT_TRUE(waitForExit(door, 5000));
    EXPECT_EQ(door.exitCode, c.exitCode);
    if (c.stopped) tcflow(door.sysopSlaveFd, TCOON);
    EXPECT_EQ(terminalModeDefects(door.sysopSlaveFd), "");
    door.sysopFd = sysopMaster;
  }
}

}  // namespace
