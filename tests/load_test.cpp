// SPDX-License-Identifier: MIT
// Fifty doors at once, as on a busy multi-node BBS: each in a node directory
// of its own with its caller on a socket, all writing their logs into one
// shared directory. Each caller is driven through a whole verification;
// every door must end with its code and its record, and the shared logs
// must hold exactly the entries of all fifty runs, each line whole.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

// A multiple of the five outcomes, since planRun picks one by index % 5: each outcome is played by
// ten doors.
constexpr int doors = 50;
// Bounds only the wait for the door's end. A badNumber run has no answers, so there this one wait
// covers the whole run.
constexpr int doorTimeoutMs = 120000;
constexpr int textTimeoutMs = 60000;

const std::string questionText = " the number you usually call from? ";
const std::string pauseText = " Press Any Key";
// Has to agree with the caller ID that NodeSetup lays out by default, because planRun never sets
// one.
const std::string receivedNumber = "555-123-4567";

// The verifications the callers go through, in turn.
enum class Outcome { match, confirmed, refused, vip, badNumber };

struct Answer {
  std::string text;
  std::string keys;
};

// The plan is filled in before the threads start. After that one thread alone writes exitCode and
// processLeft, and the test reads them once it has joined that thread, so no lock is needed.
struct NodeRun {
  int index;
  Outcome outcome;
  std::string name;  // the caller's name, different on every node
  NodeSetup setup;
  std::vector<Answer> answers;
  std::string record;  // as laid out
  std::string expectedRecord;
  std::vector<std::string> activity;  // the run's activity-log entries
  // Stays -1 when the door could not be launched or did not end in time, which fails the test's
  // check for 0.
  int exitCode = -1;
  bool processLeft = false;
};

// Works out everything the run should leave behind before any door starts. Index 7 gives 7 % 5 =
// 2, so "Caller 07" refuses the number and expects security 10 in its record.
NodeRun planRun(int index) {
  NodeRun run;
  run.index = index;
  run.outcome = static_cast<Outcome>(index % 5);
  char name[32];
  std::snprintf(name, sizeof name, "Caller %02d", index);
  run.name = name;
  NodeSetup& s = run.setup;
  // Relative to the node directory, so every node's logs meet in the logs directory beside it.
  s.logDirectory = "..\\logs\\";
  s.userName = run.name;
  s.record.name = run.name;
  std::string upper = run.name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  run.activity = {"Processing Caller ID for " + upper,
                  "Users Security Level : 50"};
  switch (run.outcome) {
    case Outcome::match:
      run.answers = {{pauseText, "\r"}};
      run.activity.push_back("User has Normal Access");
      break;
    case Outcome::confirmed:
      // Differs from receivedNumber, which is what brings up the question.
      s.record.voicePhone = "555-999-0000";
      run.answers = {{questionText, "Y"}, {pauseText, "\r"}};
      run.activity.push_back("User Updated their Voice Number");
      run.activity.push_back("User has Normal Access");
      break;
    case Outcome::refused:
      s.record.voicePhone = "555-999-0000";
      run.answers = {{questionText, "N"}, {pauseText, "\r"}};
      run.activity.push_back("User Did Not Update their Phone Number");
      run.activity.push_back("Security Level Set to : 10");
      run.activity.push_back("User has Access Restricted");
      break;
    case Outcome::vip:
      s.record.voicePhone = "555-999-0000";
      // The number differs here too, yet no question is planned: the listed name alone must let
      // the caller pass. It stands second, so the door has to read beyond the first entry.
      s.vipList = "Some Sysop\r\n" + upper + "\r\n";
      run.answers = {{pauseText, "\r"}};
      run.activity.push_back("User has VIP Access");
      break;
    case Outcome::badNumber:
      // The digits of receivedNumber without dashes. No answers are planned, as the door drops
      // this caller itself, and the exit code is still expected to be 0.
      s.badNumbers = "5551234567\r\n";
      run.activity.push_back("User has Normal Access");
      run.activity.push_back("Phone Number is in BAD Numbers List.");
      run.activity.push_back("Carrier Dropped on User");
      break;
  }
  run.activity.push_back("Normal Program Termination");

  run.record = userRecordImage(s.record);
  // Starts from the bytes as laid out, so a door that touches any other field fails the
  // comparison. Match, vip and badNumber runs must leave the record unchanged.
  run.expectedRecord = run.record;
  if (run.outcome == Outcome::confirmed) {
    putRecordString(run.expectedRecord, recordOffset::voicePhone,
                    receivedNumber);
  } else if (run.outcome == Outcome::refused) {
    putRecordString(run.expectedRecord, recordOffset::comment,
                    "TOLVEN Changed Users Security From 50 to 10");
    putRecordWord(run.expectedRecord, recordOffset::security, 10);
  }
  return run;
}

// Runs on the callers' threads and returns a value, where a fatal ASSERT cannot be used; the
// failure is recorded and the caller decides how to go on.
bool waitForText(DoorProcess& door, const std::string& text) {
  if (waitForCaller(door, text, textTimeoutMs)) return true;
  ADD_FAILURE() << "never saw \"" << text << "\"";
  return false;
}

// Plays the caller of |run| on the door in |directory|.
void callThrough(NodeRun& run, const std::string& directory) {
  DoorProcess door;
  if (!launchDoor(door, {.workDir = directory, .link = CallerLink::socket}))
    return;
  for (const Answer& answer : run.answers) {
    // Leaves only the loop, so the door's end is still awaited and its exit code recorded.
    if (!waitForText(door, answer.text)) break;
    writeCaller(door, answer.keys);
  }
  if (!waitForExit(door, doorTimeoutMs)) return;
  run.exitCode = door.exitCode;
  run.processLeft = !processGroupGone(door.pid);
}

double cpuSeconds(const timeval& time) {
  return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

std::size_t headerCount(const std::string& log, const std::string& title) {
  std::size_t count = 0;
  for (const std::string& line : fileLines(log)) {
    // rfind from position 0 matches only at the start of the line; the date that follows is not
    // compared.
    count += line.rfind("  TOLVEN " + title + " Log Created on ", 0) == 0;
  }
  return count;
}

TEST(DoorLoad, FiftyNodesAtOnceShareTheirLogs) {
  TempDirectory root;
  std::filesystem::create_directory(root.path + "/logs");
  std::vector<NodeRun> runs;
  // All runs are in the vector before a thread takes a reference to one, since a later push_back
  // could move them.
  for (int i = 0; i < doors; ++i) {
    runs.push_back(planRun(i));
    const std::string directory = root.path + "/node" + std::to_string(i);
    std::filesystem::create_directory(directory);
    layOutNode(directory, runs.back().setup);
  }

  rusage before;
  // Counts only children that have ended and been waited for, so the second reading has to come
  // after the joins.
  getrusage(RUSAGE_CHILDREN, &before);
  const int64_t start = monotonicNowMs();
  std::vector<std::thread> callers;
  for (NodeRun& run : runs) {
    const std::string directory =
        root.path + "/node" + std::to_string(run.index);
    // The path is copied because the loop's string is gone before the thread finishes; the run is
    // taken by reference so its results come back.
    callers.emplace_back([&run, directory] { callThrough(run, directory); });
  }
  for (std::thread& caller : callers) caller.join();
  const int64_t wallMs = monotonicNowMs() - start;
  rusage after;
  getrusage(RUSAGE_CHILDREN, &after);
  const double user = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
  const double system =
      cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
  // With 0.8 s user and 0.2 s system, fifty doors come to 20.0 ms each.
  std::printf("%d doors: wall %.2f s, CPU of the doors %.3f s user + %.3f s "
              "system (%.1f ms a door)\n",
              doors, wallMs / 1000.0, user, system,
              (user + system) * 1000.0 / doors);
  RecordProperty("wall_ms", std::to_string(wallMs));
  RecordProperty("door_cpu_ms", std::to_string(int((user + system) * 1000)));

  std::vector<std::string> activity;
  std::vector<std::string> callerEntries;
  for (const NodeRun& run : runs) {
    const std::string label = run.name;
    EXPECT_EQ(run.exitCode, 0) << label;
    EXPECT_FALSE(run.processLeft) << label;
    const std::string record = readFile(root.path + "/node" +
                                        std::to_string(run.index) +
                                        "/EXITINFO.BBS");
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary record.
    EXPECT_TRUE(record == run.expectedRecord) << label << ": record";
    activity.insert(activity.end(), run.activity.begin(), run.activity.end());
    std::string upper = run.name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    callerEntries.push_back(receivedNumber + "    " + upper);
  }

  const std::string activityLog = readFile(root.path + "/logs/ACTIVITY.LOG");
  const std::string callersLog = readFile(root.path + "/logs/CALLERS.LOG");
  EXPECT_EQ(logDefects(activityLog), "");
  EXPECT_EQ(logDefects(callersLog), "");
  // The logs directory starts out empty, so many doors may try to create the log at once; just one
  // of them may write the header.
  EXPECT_EQ(headerCount(activityLog, "Activity"), 1u);
  EXPECT_EQ(headerCount(callersLog, "Callers"), 1u);
  // The doors' entries interleave differently on each run, so both sides are sorted. A lost,
  // doubled or torn entry still shows, but the order within a run is not checked.
  EXPECT_EQ(sorted(logTexts(activityLog)), sorted(activity));
  EXPECT_EQ(sorted(logTexts(callersLog)), sorted(callerEntries));
}

}  // namespace
