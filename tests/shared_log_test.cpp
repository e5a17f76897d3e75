// SPDX-License-Identifier: MIT
// Nodes that share one log directory, and a user record whose disk fills up
// while it is written.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int doorTimeoutMs = 60000;

const std::string rule = "\xF9-" + std::string(70, '\xC4') + "-\xF9";

struct LogCheck {
  int headers = 0;
  bool headerFirst = false;  // the file begins with its header
  std::map<std::string, int> texts;  // entry text -> how often
  std::vector<std::string> torn;     // lines that are neither
};

// Sorts every line of a shared log into the header, entries and the empty
// lines the header and the last entry of each run leave.
LogCheck checkSharedLog(const std::string& content, const std::string& title) {
  LogCheck check;
  const std::vector<std::string> lines = fileLines(content);
  const std::regex entry(
      "> [01]\\d-[0-3]\\d-\\d\\d [0-2]\\d:[0-5]\\d:[0-5]\\d TOL116  (.*)");
  const std::regex created("  TOLVEN " + title +
                           " Log Created on [01]\\d-[0-3]\\d-\\d\\d");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    if (i + 3 < lines.size() && lines[i] == rule &&
        std::regex_match(lines[i + 1], created) && lines[i + 2] == rule &&
        lines[i + 3].empty()) {
      ++check.headers;
      if (i == 0) check.headerFirst = true;
      i += 3;
    } else if (std::regex_match(lines[i], match, entry)) {
      ++check.texts[match[1]];
      if (match[1] == "Normal Program Termination") {
        // The entry's own line end leaves an empty line right after it.
        if (i + 1 < lines.size() && lines[i + 1].empty()) {
          ++i;
        } else {
          check.torn.push_back(lines[i] + " (no empty line after it)");
        }
      }
    } else {
      check.torn.push_back(lines[i]);
    }
  }
  return check;
}

TEST(SharedLog, SixteenNodesAppendingAtOnceLoseAndTearNoLine) {
  constexpr int nodes = 16;
  TempDirectory root;
  const std::string logs = root.path + "/logs";
  std::filesystem::create_directory(logs);

  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int n = 1; n <= nodes; ++n) {
    const std::string node = root.path + "/node" + std::to_string(n);
    std::filesystem::create_directory(node);
    NodeSetup setup;
    setup.node = n;
    setup.logDirectory = logs;
    setup.userName = "Caller " + std::to_string(n);
    setup.record.name = "Caller " + std::to_string(n);
    setup.record.security = uint16_t(100 + n);
    // A bad number ends each run without a key from the caller.
    setup.badNumbers = "5551234567\r\n";
    layOutNode(node, setup);

    auto door = std::make_unique<DoorProcess>();
    ASSERT_TRUE(launchDoor(
        *door, {.workDir = node, .arguments = {"/N" + std::to_string(n)}}));
    doors.push_back(std::move(door));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(waitForExit(*door, doorTimeoutMs));
    EXPECT_EQ(door->exitCode, 0);
  }

  const LogCheck activity =
      checkSharedLog(readFile(logs + "/ACTIVITY.LOG"), "Activity");
  EXPECT_EQ(activity.headers, 1);
  EXPECT_TRUE(activity.headerFirst);
  EXPECT_EQ(activity.torn, std::vector<std::string>{});
  std::map<std::string, int> expected = {
      {"User has Normal Access", nodes},
      {"Phone Number is in BAD Numbers List.", nodes},
      {"Carrier Dropped on User", nodes},
      {"Normal Program Termination", nodes},
  };
  for (int n = 1; n <= nodes; ++n) {
    expected["Processing Caller ID for CALLER " + std::to_string(n)] = 1;
    expected["Users Security Level : " + std::to_string(100 + n)] = 1;
  }
  EXPECT_EQ(activity.texts, expected);

  const LogCheck callers =
      checkSharedLog(readFile(logs + "/CALLERS.LOG"), "Callers");
  EXPECT_EQ(callers.headers, 1);
  EXPECT_TRUE(callers.headerFirst);
  EXPECT_EQ(callers.torn, std::vector<std::string>{});
  std::map<std::string, int> callerEntries;
  for (int n = 1; n <= nodes; ++n) {
    callerEntries["555-123-4567    CALLER " + std::to_string(n)] = 1;
  }
  EXPECT_EQ(callers.texts, callerEntries);
}

TEST(SharedLog, NamesWithControlBytesLeaveOneLinePerEntry) {
  // One after the other into a shared directory, as nodes do: a record
  // name with an end-of-file mark, a plain caller on another node, a drop
  // file name that retitles and clears a terminal, a record name with a
  // line end and a forged entry, and a plain caller again. Each appends
  // after the one before, so a byte 26 left by one would cut the entries
  // of the next.
  struct Run {
    const char* what;
    std::string dropName;
    std::string recordName;
    std::string processed;  // the activity entry's name
    std::string called;     // the callers entry's name
  };
  const std::vector<Run> runs = {
      {"end-of-file mark", "John Smith", "JOHN\x1aSMITH", "JOHN SMITH",
       "JOHN?SMITH"},
      {"plain", "Other Node", "Other Node", "OTHER NODE", "OTHER NODE"},
      {"terminal sequences", "\x1b]0;owned\x07\x1b[2J", "Jane Doe",
       "?]0;OWNED??[2J", "JANE DOE"},
      {"forged entry", "Mallory", "M\r\n> 12-21-99 14:03:22 TOL116  FAKE",
       "MALLORY", "M?\?> 12-21-99 14:03:22 TOL116  FAKE"},
      {"plain again", "Last Node", "Last Node", "LAST NODE", "LAST NODE"},
  };
  TempDirectory root;
  const std::string logs = root.path + "/logs";
  std::filesystem::create_directory(logs);
  std::map<std::string, int> activityExpected = {
      {"User has Normal Access", int(runs.size())},
      {"Phone Number is in BAD Numbers List.", int(runs.size())},
      {"Carrier Dropped on User", int(runs.size())},
      {"Normal Program Termination", int(runs.size())},
      {"Users Security Level : 50", int(runs.size())},
  };
  std::map<std::string, int> callersExpected;
  int n = 0;
  for (const Run& run : runs) {
    ++n;
    const std::string node = root.path + "/node" + std::to_string(n);
    std::filesystem::create_directory(node);
    NodeSetup setup;
    setup.node = n;
    setup.logDirectory = logs;
    setup.userName = run.dropName;
    setup.record.name = run.recordName;
    // The record is the caller's by its alias; its name is the hostile one.
    setup.record.handle = run.dropName;
    setup.badNumbers = "5551234567\r\n";
    layOutNode(node, setup);
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = node;
    launch.arguments = {"/N" + std::to_string(n)};
    ASSERT_TRUE(launchDoor(door, launch)) << run.what;
    ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << run.what;
    EXPECT_EQ(door.exitCode, 0) << run.what;
    ++activityExpected["Processing Caller ID for " + run.processed];
    ++callersExpected["555-123-4567    " + run.called];
  }

  const std::string activityLog = readFile(logs + "/ACTIVITY.LOG");
  const std::string callersLog = readFile(logs + "/CALLERS.LOG");
  for (const std::string* log : {&activityLog, &callersLog}) {
    for (char c : *log) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE((byte < 32 && byte != '\r' && byte != '\n') || byte == 127)
          << "control byte " << int(byte) << " in a log";
    }
  }
  const LogCheck activity = checkSharedLog(activityLog, "Activity");
  EXPECT_EQ(activity.headers, 1);
  EXPECT_EQ(activity.torn, std::vector<std::string>{});
  EXPECT_EQ(activity.texts, activityExpected);
  const LogCheck callers = checkSharedLog(callersLog, "Callers");
  EXPECT_EQ(callers.headers, 1);
  EXPECT_EQ(callers.torn, std::vector<std::string>{});
  EXPECT_EQ(callers.texts, callersExpected);
}

// A small file system of its own, unmounted when the record goes away.
struct SmallFileSystem {
  explicit SmallFileSystem(const std::string& where) : path(where) {
    std::filesystem::create_directory(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
    if (!mounted) error = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool mounted = false;
  std::string error;
};

TEST(UserRecordWrite, AFullDiskLeavesTheOldRecordWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDirectory node;
  SmallFileSystem disk(node.path + "/bbs");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error;

  NodeSetup setup;
  setup.userFileDirectory = disk.path;
  setup.record.voicePhone = "555-987-6543";  // the caller confirms a new one
  layOutNode(node.path, setup);
  const std::string before = readFile(disk.path + "/EXITINFO.BBS");
  ASSERT_EQ(before.size(), 2363u);
  {
    // Fill the rest of the disk.
    FILE* filler = fopen((disk.path + "/FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(1024, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           fflush(filler) == 0) {
    }
    fclose(filler);
  }

  DoorProcess door;
  ASSERT_TRUE(launchDoor(door, {.workDir = node.path}));
  ASSERT_TRUE(waitForCaller(door, "the number you usually call from?",
                            doorTimeoutMs));
  ASSERT_TRUE(writeCaller(door, "y"));
  ASSERT_TRUE(waitForExit(door, doorTimeoutMs));

  EXPECT_EQ(door.exitCode, 101);
  EXPECT_EQ(readFile(disk.path + "/EXITINFO.BBS"), before);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.path)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"EXITINFO.BBS", "FILLER"}));
  EXPECT_EQ(logTexts(readFile(node.path + "/ACTIVITY.LOG")),
            (std::vector<std::string>{"Processing Caller ID for JOHN SMITH",
                                      "Users Security Level : 50",
                                      "User Updated their Voice Number"}));
}

}  // namespace
