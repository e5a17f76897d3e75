// SPDX-License-Identifier: MIT
// Where the door looks for the drop file and the node's files, as a Linux
// sysop writes the paths: long ones, ones with blanks, names that differ
// only in case, and empty directory lines.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int runMs = 30000;

// The node's DOOR.SYS with its caller named |name|, written to |path|. The
// user record is John Smith's, alias Johnny: the caller must be one of the
// two, and a drop file found in the wrong place names the other.
void moveDoorSys(const std::string& node, const std::string& path,
                 const std::string& name) {
  std::string text = readFile(node + "/DOOR.SYS");
  const std::string old = "John Smith";
  text.replace(text.find(old), old.size(), name);
  fs::create_directories(fs::path(path).parent_path());
  writeFile(path, text);
}

struct PathCase {
  const char* name;
  // Lays the node out and returns the door's command-line words.
  std::function<std::vector<std::string>(const std::string& node)> arrange;
  // The name the door must have read from the drop file.
  std::string caller;
  bool asNobody = false;
};

// A directory of about |length| characters below |base|, in components of
// 200.
std::string deepDirectory(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() + 201 < base.size() + length) {
    path += "/" + std::string(200, 'd');
  }
  return path;
}

// Runs the door on a socket, presses a key at each pause; the exit code and
// the activity log.
int runToTheEnd(const std::string& node, const std::vector<std::string>& words,
                bool asNobody) {
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node;
  launch.link = CallerLink::socket;
  launch.arguments = words;
  if (asNobody) {
    const passwd* nobody = getpwnam("nobody");
    launch.program = "/usr/bin/setpriv";
    launch.arguments.insert(
        launch.arguments.begin(),
        {"--reuid=" + std::to_string(nobody->pw_uid),
         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
         TOLVEN_DOOR});
    launch.environment = {"XDG_RUNTIME_DIR=" + node + "/run"};
  }
  if (!launchDoor(door, launch)) return -1;
  std::size_t pressed = 0;
  for (int waited = 0; kill(door.pid, 0) == 0 && !door.exited && waited < runMs;
       waited += 20) {
    collectFor(door, 20);
    if (countOf(door.callerReceived, "Press Any Key") > pressed) {
      writeCaller(door, "\r");
      ++pressed;
    }
    siginfo_t info = {};
    if (waitid(P_PID, id_t(door.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == door.pid)
      break;
  }
  if (!waitForExit(door, runMs)) return -1;
  return door.exitCode;
}

void runCase(const PathCase& c) {
  SCOPED_TRACE(c.name);
  TempDirectory node;
  layOutNode(node.path, NodeSetup{});
  const std::vector<std::string> words = c.arrange(node.path);
  if (c.asNobody) {
    fs::create_directory(node.path + "/run");
    const passwd* nobody = getpwnam("nobody");
    for (const auto& entry : fs::recursive_directory_iterator(node.path)) {
      ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chown(node.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(node.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((node.path + "/run").c_str(), 0700), 0);
  }
  EXPECT_EQ(runToTheEnd(node.path, words, c.asNobody), 0);
  const std::vector<std::string> activity =
      logTexts(readFile(node.path + "/ACTIVITY.LOG"));
  ASSERT_FALSE(activity.empty());
  EXPECT_EQ(activity.front(), "Processing Caller ID for " + c.caller);
  EXPECT_EQ(activity.back(), "Normal Program Termination");
}

TEST(DropPaths, EachPathIsTakenAsWrittenWhateverItsLength) {
  const bool nobodyThere = geteuid() == 0 && getpwnam("nobody") != nullptr &&
                           access("/usr/bin/setpriv", X_OK) == 0;
  const std::vector<PathCase> cases = {
      {"/P of 4000 characters",
       [](const std::string& node) {
         const std::string deep = deepDirectory(node, 4000);
         moveDoorSys(node, deep + "/DOOR.SYS", "Johnny");
         return std::vector<std::string>{"/P" + deep};
       },
       "JOHNNY"},
      {"configuration line 2 of 4000 characters",
       [](const std::string& node) {
         const std::string deep = deepDirectory(node, 4000);
         moveDoorSys(node, deep + "/DOOR.SYS", "Johnny");
         std::string config = readFile(node + "/TOLVE1.CFG");
         config.replace(config.find(".\\\r\n"), 2, deep);
         writeFile(node + "/TOLVE1.CFG", config);
         return std::vector<std::string>{};
       },
       "JOHNNY"},
      {"/P with a blank, one argument",
       [](const std::string& node) {
         moveDoorSys(node, node + "/drop dir/DOOR.SYS", "Johnny");
         return std::vector<std::string>{"/P" + node + "/drop dir", "/N1"};
       },
       "JOHNNY"},
      {"/P drop/a beside drop/A",
       [](const std::string& node) {
         moveDoorSys(node, node + "/drop/a/DOOR.SYS", "Johnny");
         moveDoorSys(node, node + "/drop/A/DOOR.SYS", "John Smith");
         return std::vector<std::string>{"/Pdrop/a"};
       },
       "JOHNNY"},
      {"/P drop/A beside drop/a",
       [](const std::string& node) {
         moveDoorSys(node, node + "/drop/a/DOOR.SYS", "John Smith");
         moveDoorSys(node, node + "/drop/A/DOOR.SYS", "Johnny");
         return std::vector<std::string>{"/Pdrop/A"};
       },
       "JOHNNY"},
      {"/P in another case finds the directory",
       [](const std::string& node) {
         moveDoorSys(node, node + "/Drop/Node1/DOOR.SYS", "Johnny");
         return std::vector<std::string>{"/PDROP/NODE1"};
       },
       "JOHNNY"},
      {"--dropfile names the file itself",
       [](const std::string& node) {
         moveDoorSys(node, node + "/elsewhere/door.sys.node1", "Johnny");
         return std::vector<std::string>{"--dropfile=" + node +
                                         "/elsewhere/door.sys.node1"};
       },
       "JOHNNY"},
      // Run as a user who may not write the root directory: a log or record
      // looked for there would end the run.
      {"empty lines 7 and 8 are the node's own directory",
       [](const std::string& node) {
         std::string config = readFile(node + "/TOLVE1.CFG");
         // Lines 7 and 8 follow the caller-ID file and line 6.
         const std::string lines = "CALLERID.TXT\r\n.\\\r\n.\\\r\n.\\\r\n";
         config.replace(config.find(lines), lines.size(),
                        "CALLERID.TXT\r\n.\\\r\n\r\n\r\n");
         writeFile(node + "/TOLVE1.CFG", config);
         return std::vector<std::string>{};
       },
       "JOHN SMITH", true},
  };
  std::vector<std::thread> threads;
  for (const PathCase& c : cases) {
    if (c.asNobody && !nobodyThere) {
      std::printf("%s: not run: needs root, the user nobody and setpriv\n",
                  c.name);
      continue;
    }
    threads.emplace_back([&c] { runCase(c); });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
