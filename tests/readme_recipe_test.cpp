// SPDX-License-Identifier: MIT
// The README's sample-node recipe, read from the README itself and run as a
// script on a machine as the package leaves it: the package's postinst has
// run, nothing else. It runs in the test's own mount namespace, over copies
// of /etc, /home, /run, /tmp, the package's documentation and /usr/local/bin,
// so the machine's users and files never change.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int runMs = 30000;

// The indented lines of the first code block after the line that holds
// |marker|, without their indent.
std::vector<std::string> codeBlockAfter(const std::string& text,
                                        const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line.find(marker) != std::string::npos;
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      lines.push_back(line.substr(4));
    } else if (!lines.empty()) {
      break;
    }
  }
  return lines;
}

// Mounts over the machine's directories, taken away again (last first)
// before the layers they show are removed.
struct Overlays {
  ~Overlays() {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
      umount2(it->c_str(), MNT_DETACH);
    }
  }
  bool bind(const std::string& source, const std::string& target,
            std::string& why) {
    return coverKeepingCheckout(
        target,
        [&](std::string& failure) {
          if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            failure = "cannot bind " + source + " over " + target + ": " +
                      std::strerror(errno);
            return false;
          }
          targets.push_back(target);
          return true;
        },
        why);
  }
  std::vector<std::string> targets;
};

// Plays the person at the console: Enter at the name, Yes at the question,
// Enter at every pause, until the door has ended.
int playConsole(DoorProcess& door) {
  std::size_t pressed = 0;
  bool named = false, answered = false;
  for (int waited = 0; waited < runMs; waited += 20) {
    collectFor(door, 20);
    TestTerminal terminal;
    terminal.feedUtf8(door.sysopReceived);
    const std::string seen = terminal.screenText();
    if (!named && seen.find("nter your name") != std::string::npos) {
      writeSysop(door, "\r");
      named = true;
    }
    if (!answered && seen.find("usually call from") != std::string::npos) {
      writeSysop(door, "Y");
      answered = true;
    }
    // Each pause is a new screen; its prompt shows once at a time.
    const std::size_t pauses = countOf(door.sysopReceived, "Press Any Key");
    if (seen.find("Press Any Key") != std::string::npos && pauses > pressed) {
      writeSysop(door, "\r");
      pressed = pauses;
    }
    if (hasEnded(door)) break;
  }
  return waitForExit(door, runMs) ? door.exitCode : -1;
}

uid_t ownerOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
}

TEST(ReadmeRecipe, TheSampleNodeRecipeRunsAsWritten) {
  std::string why;
  if (!ownMountNamespace(why)) GTEST_SKIP() << why;
  for (const char* tool : {"/usr/sbin/adduser", "/usr/bin/sudo"}) {
    if (access(tool, X_OK) != 0) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    }
  }
  const std::string readme = readFile(std::string(TOLVEN_SOURCE_DIR) + "/README.md");
  const std::vector<std::string> recipe =
      codeBlockAfter(readme, "A sysop starts from the sample node");
  ASSERT_FALSE(recipe.empty()) << "the README has no sample-node recipe";

  TempDirectory layers;
  const std::string root = layers.path;
  for (const char* directory : {"home", "run", "tmp", "doc/tolven", "bin"}) {
    fs::create_directories(root + "/" + directory);
  }
  ASSERT_EQ(std::system(("cp -a /etc " + root + "/etc").c_str()), 0);
  fs::copy(std::string(TOLVEN_SOURCE_DIR) + "/examples", root + "/doc/tolven/examples",
           fs::copy_options::recursive);
  fs::copy_file(TOLVEN_DOOR, root + "/bin/tolven");
  chmod((root + "/tmp").c_str(), 01777);
  Overlays overlays;
  for (const auto& [layer, target] :
       std::vector<std::pair<std::string, std::string>>{
           {"etc", "/etc"},
           {"home", "/home"},
           {"run", "/run"},
           {"doc", "/usr/share/doc"},
           {"bin", "/usr/local/bin"},
           {"tmp", "/tmp"}}) {
    ASSERT_TRUE(overlays.bind(root + "/" + layer, target, why)) << why;
  }
  // The package as installed: its postinst has run.
  ASSERT_EQ(std::system(("sh " + std::string(TOLVEN_SOURCE_DIR) +
                         "/packaging/postinst configure >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(getpwnam("bbs"), nullptr) << "the machine's copy already has a user bbs";

  // The recipe's lines, as a script that stops at the first that fails.
  std::string script = "set -e\n";
  for (const std::string& line : recipe) script += line + "\n";
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = "/";
  launch.program = "/bin/sh";
  launch.arguments = {"-c", script};
  launch.link = CallerLink::none;
  launch.linkOption = false;
  launch.sysopTerminal = true;
  ASSERT_TRUE(launchDoor(door, launch));
  EXPECT_EQ(playConsole(door), 0) << script << "\n" << door.sysopReceived;

  const passwd* bbs = getpwnam("bbs");
  ASSERT_NE(bbs, nullptr) << "the recipe made no user bbs";
  const std::string node = "/home/bbs/node1";
  const std::vector<std::string> activity = logTexts(readFile(node + "/ACTIVITY.LOG"));
  ASSERT_FALSE(activity.empty()) << "the recipe's run wrote no log";
  EXPECT_EQ(activity.back(), "Normal Program Termination");
  for (const char* file : {"ACTIVITY.LOG", "CALLERS.LOG", "EXITINFO.BBS"}) {
    EXPECT_EQ(ownerOf(node + "/" + file), bbs->pw_uid) << file;
  }

  // The same node tried as root: the files the door makes are the BBS
  // user's, so the next run as that user still works.
  fs::remove(node + "/ACTIVITY.LOG");
  fs::remove(node + "/CALLERS.LOG");
  DoorProcess asRoot;
  DoorLaunch rootLaunch;
  rootLaunch.workDir = node;
  rootLaunch.program = "/usr/local/bin/tolven";
  rootLaunch.arguments = {"/L"};
  rootLaunch.link = CallerLink::none;
  rootLaunch.linkOption = false;
  rootLaunch.sysopTerminal = true;
  ASSERT_TRUE(launchDoor(asRoot, rootLaunch));
  EXPECT_EQ(playConsole(asRoot), 0);
  for (const char* file : {"ACTIVITY.LOG", "CALLERS.LOG", "EXITINFO.BBS"}) {
    EXPECT_EQ(ownerOf(node + "/" + file), bbs->pw_uid) << file << ", run as root";
  }
}

}  // namespace
