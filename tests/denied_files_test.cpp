// SPDX-License-Identifier: MIT
// Files the door's user may not use: a wrong owner or mode on one of the
// node's files, or on a directory on its way. The door runs as the user
// nobody; each refusal ends the run at once with status 5 and a line that
// names the file, its owner and mode and the door's user, on standard
// error and in the system log, before the run has changed anything.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/syslog_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr int doorDeadlineMs = 30000;

struct DeniedCase {
  const char* name;
  // The entry given to root with |mode|, relative to the node directory.
  const char* entry;
  mode_t mode;
  // The file the message names, relative to the node directory, and what
  // the door tried.
  const char* named;
  const char* doing;
  // "owner ..." of the entry, after its kind when it is a directory.
  bool directory = false;
};

// Gives the whole tree to |uid|:|gid|, as a node of the BBS's user is.
void giveTree(const std::string& root, uid_t uid, gid_t gid) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
  EXPECT_EQ(chown(root.c_str(), uid, gid), 0);
  EXPECT_EQ(chmod(root.c_str(), 0755), 0);
}

std::string realDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

TEST(DoorDeniedFiles, ARefusedFileEndsTheRunAtOnceAndNamesItsOwner) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody to run as";
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the node's files to another user";
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "setpriv (util-linux) is not installed";
  }
  SyslogCapture syslog;
  std::string why;
  if (!syslog.start(why)) GTEST_SKIP() << why;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const group* nobodyGroup = getgrgid(gid);
  const std::string groupName =
      nobodyGroup ? nobodyGroup->gr_name : std::to_string(gid);

  const std::vector<DeniedCase> cases = {
      {"configuration", "TOLVE1.CFG", 0600, "TOLVE1.CFG", "read"},
      {"drop file", "DOOR.SYS", 0600, "DOOR.SYS", "read"},
      {"caller-ID file", "CALLERID.TXT", 0600, "CALLERID.TXT", "read"},
      {"VIP list", "VIPUSER.LST", 0600, "VIPUSER.LST", "read"},
      {"bad numbers", "NUMBERS.BAD", 0600, "NUMBERS.BAD", "read"},
      {"bad names", "BADNAMES.LST", 0600, "BADNAMES.LST", "read"},
      {"user record", "EXITINFO.BBS", 0644, "EXITINFO.BBS", "open"},
      {"activity log", "ACTIVITY.LOG", 0644, "ACTIVITY.LOG", "write to"},
      {"callers log", "CALLERS.LOG", 0644, "CALLERS.LOG", "write to"},
      {"log directory", "logs", 0755, "logs/ACTIVITY.LOG", "write to", true},
      {"caller-ID directory", "cid", 0700, "cid/CALLERID.TXT", "read", true},
  };

  struct Run {
    const DeniedCase* deniedCase;
    std::unique_ptr<TempDirectory> node;
    std::string record;
    std::string expected;
    DoorProcess door;
    std::string errorFile;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const DeniedCase& c : cases) {
    auto run = std::make_unique<Run>();
    run->deniedCase = &c;
    run->node = std::make_unique<TempDirectory>();
    const std::string node = realDirectory(run->node->path);
    NodeSetup setup;
    setup.record.voicePhone = "555-999-0000";  // asked, so every file is used
    if (std::string(c.entry) == "logs") setup.logDirectory = "logs\\";
    if (std::string(c.entry) == "cid") setup.callerIdFile = "cid\\CALLERID.TXT";
    for (const char* directory : {"logs", "cid", "run"}) {
      fs::create_directories(node + "/" + directory);
    }
    layOutNode(node, setup);
    if (std::string(c.entry).ends_with(".LOG")) writeFile(node + "/" + c.entry, "");
    giveTree(node, uid, gid);
    chmod((node + "/run").c_str(), 0700);
    const std::string entry = node + "/" + c.entry;
    ASSERT_EQ(chown(entry.c_str(), 0, 0), 0) << c.name;
    ASSERT_EQ(chmod(entry.c_str(), c.mode), 0) << c.name;
    run->record = readFile(node + "/EXITINFO.BBS");
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    const std::string facts =
        (c.directory ? "in " + entry + ": a directory, " : std::string()) +
        "owner root:root, mode " + mode;
    run->expected = std::string("cannot ") + c.doing + " " + node + "/" +
                    c.named + ": permission denied (" + facts +
                    "); the door runs as user " + nobody->pw_name +
                    ", group " + groupName;
    run->errorFile = node + "/run/stderr.txt";
    runs.push_back(std::move(run));
  }

  // Every door is started from the one thread, then each is waited for.
  for (auto& run : runs) {
    const std::string node = realDirectory(run->node->path);
    DoorLaunch launch;
    launch.workDir = node;
    launch.link = CallerLink::socket;
    launch.program = "/usr/bin/setpriv";
    launch.arguments = {"--reuid=" + std::to_string(uid),
                        "--regid=" + std::to_string(gid), "--clear-groups",
                        TOLVEN_DOOR};
    launch.environment = {"XDG_RUNTIME_DIR=" + node + "/run"};
    launch.errorFile = run->errorFile;
    ASSERT_TRUE(launchDoor(run->door, launch)) << run->deniedCase->name;
  }
  for (auto& run : runs) {
    const DeniedCase& c = *run->deniedCase;
    SCOPED_TRACE(c.name);
    const std::string node = realDirectory(run->node->path);
    ASSERT_TRUE(waitForExit(run->door, doorDeadlineMs));
    EXPECT_EQ(run->door.exitCode, 5);
    EXPECT_EQ(readFile(run->errorFile),
              "tolven: node 1: " + run->expected + "\n");
    EXPECT_TRUE(syslog.waitFor("node 1: " + run->expected, 10000))
        << syslog.received;
    // Nothing changed: the record as laid out, no log entry anywhere.
    EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), run->record);
    for (const char* log : {"ACTIVITY.LOG", "CALLERS.LOG", "logs/ACTIVITY.LOG",
                            "logs/CALLERS.LOG"}) {
      EXPECT_EQ(readFile(node + "/" + log), "") << log;
    }
  }
}

}  // namespace
