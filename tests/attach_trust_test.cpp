// SPDX-License-Identifier: MIT
// Whom `tolven --attach` trusts and who reaches a door, with other users:
// the test runs as root in a mount namespace of its own, with /run and /tmp
// its own, and plays the door's user, the sysops, a member of the BBS's
// group and an outsider with uids no account uses (setpriv switches to
// them; nothing in /etc names them).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "testing/attach_client.h"
#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 15000;
constexpr const char* setpriv = "/usr/bin/setpriv";

// The test's users: the door's, two sysops of the BBS's group (one of them
// ill-meaning), and a user outside it.
constexpr uid_t doorUid = 64100;
constexpr uid_t sysopUid = 64101;
constexpr uid_t memberUid = 64102;
constexpr uid_t outsiderUid = 64103;
constexpr gid_t bbsGid = 64200;
constexpr gid_t outsiderGid = 64203;

// The words that run a program as |uid|, in the BBS's group or not.
std::vector<std::string> asUser(uid_t uid, bool member = true) {
  const std::string group = std::to_string(member ? bbsGid : outsiderGid);
  return {setpriv, "--reuid=" + std::to_string(uid), "--regid=" + group, "--groups=" + group};
}

std::vector<std::string> clientWords(uid_t uid, const std::vector<std::string>& arguments,
                                     bool member = true) {
  std::vector<std::string> words = uid == 0 ? std::vector<std::string>{} : asUser(uid, member);
  words.push_back(TOLVEN_DOOR);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// The clients find their sockets as a sysop's shell would, without
// XDG_RUNTIME_DIR.
std::vector<std::string> clientEnvironment() {
  return doorEnvironment("", {"XDG_RUNTIME_DIR="});
}

ProgramRun runClient(uid_t uid, const std::vector<std::string>& arguments, bool member = true) {
  std::vector<std::string> words = clientWords(uid, arguments, member);
  std::string program = words.front();
  words.erase(words.begin());
  return runProgram(program, words, {"XDG_RUNTIME_DIR="}, runMs);
}

// A door on node |node| as |uid| (root: no switch), its node handed to that
// user, waiting at its first key prompt.
bool startDoorAs(DoorProcess& door, const TempDirectory& node, uid_t uid, int number = 1) {
  NodeSetup setup;
  setup.node = number;
  layOutNode(node.path, setup);
  if (uid != 0 && !chownTree(node.path, uid, bbsGid)) return false;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::pipe;
  launch.environment = {"XDG_RUNTIME_DIR="};
  launch.arguments = {"/N" + std::to_string(number)};
  if (uid != 0) {
    launch.program = setpriv;
    launch.arguments = asUser(uid);
    launch.arguments.erase(launch.arguments.begin());
    launch.arguments.push_back(TOLVEN_DOOR);
    launch.arguments.push_back("/N" + std::to_string(number));
  }
  return launchDoor(door, launch) && waitForCaller(door, "Press Any Key", runMs);
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A socket bound at |path| by the test (root), its file given to
// |fileOwner|; not yet listening.
int bindAt(const std::string& path, uid_t fileOwner, gid_t fileGroup) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = addressOf(path);
  mode_t previous = umask(0);
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(previous);
  if (!bound || chown(path.c_str(), fileOwner, fileGroup) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// A program of user |uid| listening where a door would and keeping all it
// is sent: "<connect>" for each client, then the client's bytes.
struct Impostor {
  pid_t pid = -1;
  int report = -1;
  int finish = -1;  // closed to have it take what is queued and end
  Impostor() = default;
  Impostor(const Impostor&) = delete;
  Impostor& operator=(const Impostor&) = delete;
  ~Impostor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (report >= 0) close(report);
    if (finish >= 0) close(finish);
  }
  // Has the impostor take every connection and byte already queued for it,
  // then end; returns what it got.
  std::string received() {
    if (finish >= 0) close(finish);
    finish = -1;
    std::string got;
    char buffer[4096];
    pollfd in = {report, POLLIN, 0};
    while (poll(&in, 1, runMs) == 1) {
      const ssize_t n = read(report, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return got;
  }
};

// Starts |impostor| as |uid| on the bound socket |fd|; returns once it
// listens.
bool startImpostor(Impostor& impostor, int fd, uid_t uid, gid_t gid) {
  int pipeFds[2], finishFds[2];
  // Close-on-exec, so a client the test starts later holds no end of them.
  if (fd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  if (pipe2(finishFds, O_CLOEXEC) != 0) return false;
  impostor.pid = fork();
  if (impostor.pid == 0) {
    close(pipeFds[0]);
    close(finishFds[1]);
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || listen(fd, 8) != 0) {
      _exit(1);
    }
    const char ready = '!';
    if (write(pipeFds[1], &ready, 1) != 1) _exit(1);
    std::vector<pollfd> watched = {{finishFds[0], POLLIN, 0}, {fd, POLLIN, 0}};
    for (bool finishing = false;;) {
      if (!finishing && poll(watched.data(), watched.size(), -1) <= 0) continue;
      if (watched[0].revents) {
        // Told to end: what is queued now is all there is to take.
        finishing = true;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        for (std::size_t i = 2; i < watched.size(); i++) fcntl(watched[i].fd, F_SETFL, O_NONBLOCK);
      }
      if (watched[1].revents || finishing) {
        int peer;
        while ((peer = accept4(fd, nullptr, nullptr, finishing ? SOCK_NONBLOCK : 0)) >= 0) {
          watched.push_back({peer, POLLIN, 0});
          if (write(pipeFds[1], "<connect>", 9) != 9) _exit(1);
          if (!finishing) break;
        }
      }
      for (std::size_t i = 2; i < watched.size(); i++) {
        if (watched[i].fd < 0 || (!watched[i].revents && !finishing)) continue;
        char buffer[512];
        ssize_t n;
        while ((n = read(watched[i].fd, buffer, sizeof buffer)) > 0) {
          if (write(pipeFds[1], buffer, std::size_t(n)) != n) _exit(1);
          if (!finishing) break;
        }
        if (n == 0 || (n < 0 && !(finishing && errno == EAGAIN))) {
          close(watched[i].fd);
          watched[i].fd = -1;
        }
      }
      if (finishing) _exit(0);
    }
  }
  close(pipeFds[1]);
  close(finishFds[0]);
  close(fd);
  impostor.report = pipeFds[0];
  impostor.finish = finishFds[1];
  char ready = 0;
  pollfd in = {impostor.report, POLLIN, 0};
  return impostor.pid > 0 && poll(&in, 1, runMs) == 1 && read(impostor.report, &ready, 1) == 1;
}

// Makes directory |path| as |owner| would, with |mode|.
void makeDirectoryOf(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The mount namespace with /run and /tmp of the test's own, and the shared
// directory /run/tolven as the package makes it (root, group bbs, 1770).
class AttachUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux) to switch users";
    if (!ownMountNamespace(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(run.tmpfs("/run", 4096, why)) << why;
    ASSERT_TRUE(tmp.tmpfs("/tmp", 65536, why)) << why;
    makeDirectoryOf("/run/tolven", 0, bbsGid, 01770);
  }
  TestMount run;
  TestMount tmp;
};

TEST_F(AttachUsers, AnImpostorsSocketIsNeverUsedAndTheSysopsKeysNeverReachIt) {
  struct Case {
    const char* name;
    uid_t client;
    std::string directory;  // made for the impostor first
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t fileOwner;
    std::string attach;     // the client's --attach value
    std::string why;        // in the client's message
    bool connects;          // the client connects before it refuses
  };
  const std::string privateOf = "/tmp/tolven-" + std::to_string(sysopUid);
  const Case cases[] = {
      {"another user made the sysop's /tmp/tolven-<uid> first", sysopUid, privateOf,
       memberUid, 0755, memberUid, "1", "belongs to another user (uid 64102)", false},
      {"another user made /tmp/tolven-0 before root attached", 0, "/tmp/tolven-0", memberUid,
       0755, memberUid, "1", "belongs to another user (uid 64102)", false},
      {"the shared directory lost its sticky bit", sysopUid, "", 0, 0770, memberUid, "1",
       "writable by its group without the sticky bit", false},
      {"another user listens behind a root socket file", sysopUid, "/tmp/place", 0, 0755, 0,
       "/tmp/place/node1.sock", "served by uid 64103, not by you, root", true},
      {"an outsider listens in the shared directory", sysopUid, "", 0, 01770, outsiderUid,
       "1", "served by uid 64103, not by you, root or a member of group 64200", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string directory = c.directory.empty() ? "/run/tolven" : c.directory;
    if (c.directory.empty()) {
      ASSERT_EQ(chmod("/run/tolven", c.directoryMode), 0);
    } else {
      makeDirectoryOf(directory, c.directoryOwner, c.directoryOwner, c.directoryMode);
    }
    const bool outsider = c.fileOwner == outsiderUid || c.fileOwner == 0;
    const uid_t listener = c.fileOwner == 0 ? outsiderUid : c.fileOwner;
    Impostor impostor;
    ASSERT_TRUE(startImpostor(impostor, bindAt(directory + "/node1.sock", c.fileOwner, bbsGid),
                              listener, outsider ? outsiderGid : bbsGid));

    AttachClient client;
    DoorProcess none;
    ASSERT_TRUE(startClientWith(client, clientWords(c.client, {"--attach=" + c.attach}),
                                clientEnvironment()));
    typeAtClient(client, "Secret123\r");
    EXPECT_TRUE(waitForClientExit(client, none, runMs));
    EXPECT_EQ(client.exitCode, 4);
    EXPECT_NE(client.received.find("not used, as another user could pose as the door"),
              std::string::npos) << client.received;
    EXPECT_NE(client.received.find(c.why), std::string::npos) << client.received;
    const std::string got = impostor.received();
    EXPECT_EQ(got, c.connects ? "<connect>" : "") << "the impostor got more than nothing";

    unlink((directory + "/node1.sock").c_str());
    if (!c.directory.empty()) rmdir(directory.c_str());
    chmod("/run/tolven", 01770);
  }
}

// Runs |attempt| as the member of the BBS's group; its exit code.
template <typename Attempt>
int asMember(Attempt attempt) {
  pid_t child = fork();
  if (child == 0) {
    gid_t group = bbsGid;
    if (setgroups(1, &group) != 0 || setgid(bbsGid) != 0 || setuid(memberUid) != 0) _exit(100);
    _exit(attempt());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(AttachUsers, AStaleSocketNeverHoldsTheNodeAndNoMemberTakesALiveDoorsOver) {
  // What a door run as root and killed leaves: its dead socket, which the
  // door's user may not remove from the sticky directory.
  ASSERT_GE(bindAt("/run/tolven/node1.sock", 0, bbsGid), 0);
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoorAs(door, node, doorUid));
  const std::string socketPath = "/run/tolven/node1-" + std::to_string(doorUid) + ".sock";
  ASSERT_TRUE(waitForLog(door, node.path,
                         "Attach socket /run/tolven/node1.sock is a dead socket of another "
                         "user; using " + socketPath,
                         runMs))
      << activityLog(node.path);

  // The member may neither remove the live door's socket nor put its own
  // in its place.
  EXPECT_EQ(asMember([&] { return unlink(socketPath.c_str()) == 0 ? 0 : errno; }), EPERM);
  EXPECT_EQ(asMember([&] {
              int fd = socket(AF_UNIX, SOCK_STREAM, 0);
              sockaddr_un address = addressOf("/run/tolven/mine.sock");
              if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 99;
              return rename("/run/tolven/mine.sock", socketPath.c_str()) == 0 ? 0 : errno;
            }),
            EPERM);

  // A sysop of the group lists and attaches by node number.
  ProgramRun list = runClient(sysopUid, {"--list"});
  EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
  EXPECT_NE(list.out.find("node 1    John Smith"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("node 1    no door answers: Connection refused "
                          "(/run/tolven/node1.sock)"),
            std::string::npos) << list.out;
  AttachClient client;
  ASSERT_TRUE(startClientWith(client, clientWords(sysopUid, {"--attach=1"}),
                              clientEnvironment()));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs)) << client.row(25);
  ASSERT_TRUE(waitForLog(door, node.path, "Sysop attached, uid " + std::to_string(sysopUid), runMs));

  // A user outside the group is told that it cannot look, not that no
  // door runs.
  ProgramRun outside = runClient(outsiderUid, {"--list"}, false);
  EXPECT_EQ(outside.exitCode, 6) << outside.out << outside.err;
  EXPECT_NE(outside.out.find("/run/tolven cannot be read: Permission denied"),
            std::string::npos) << outside.out;
  EXPECT_EQ(outside.out.find("No door is running."), std::string::npos) << outside.out;
  ProgramRun outsideAttach = runClient(outsiderUid, {"--attach=1"}, false);
  EXPECT_EQ(outsideAttach.exitCode, 6) << outsideAttach.out << outsideAttach.err;
  EXPECT_NE(outsideAttach.err.find("may not reach /run/tolven/node1.sock: Permission denied"),
            std::string::npos) << outsideAttach.err;

  typeAtClient(client, "\x1b" "h");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_NE(activityLog(node.path).find("Sysop hang-up (Alt-H), uid " + std::to_string(sysopUid)),
            std::string::npos) << activityLog(node.path);
  ASSERT_TRUE(waitForClientExit(client, door, runMs));
  EXPECT_EQ(client.exitCode, 0);
  EXPECT_FALSE(pathExists(socketPath)) << "the door removes its socket at the end";
}

TEST_F(AttachUsers, ARootDoorOffersItsSocketToTheGroupAndNoticesItReplaced) {
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startDoorAs(door, node, 0, 2));
  const std::string socketPath = "/run/tolven/node2.sock";
  struct stat made;
  ASSERT_EQ(lstat(socketPath.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u);
  EXPECT_EQ(made.st_gid, bbsGid);
  EXPECT_EQ(made.st_mode & 07777, 0660u);

  AttachClient client;
  ASSERT_TRUE(startClientWith(client, clientWords(sysopUid, {"--attach=2"}),
                              clientEnvironment()));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs)) << client.row(25);

  // Whoever may (root, here) puts another socket in the door's place.
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  int other = bindAt(socketPath, 0, 0);
  ASSERT_GE(other, 0);
  const std::string said = "Attach socket " + socketPath +
                           " was replaced by uid 0: no sysop can attach any more";
  ASSERT_TRUE(waitForLog(door, node.path, said, runMs)) << activityLog(node.path);
  bool shown = false;
  for (int waited = 0; !shown && waited <= runMs; waited += 20) {
    TestTerminal screen;
    client.render(screen);
    shown = screen.screenText().find("was replaced by uid 0") != std::string::npos;
    if (!shown) waitForClientText(client, door, "\x01", 20);
  }
  EXPECT_TRUE(shown) << "the attached sysop's screen says so";

  typeAtClient(client, "\x1d");
  ASSERT_TRUE(waitForClientExit(client, door, runMs));
  writeCaller(door, "x");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_TRUE(pathExists(socketPath)) << "the door leaves a socket that is not its own";
  close(other);
}

}  // namespace
