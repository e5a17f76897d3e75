// SPDX-License-Identifier: MIT
// The verdict where the BBS reads it, through the built door: the result
// file of the ends that come before a verdict, DOOR.SYS rewritten as a real
// Synchronet wrote it, and Synchronet's MODUSER.DAT.

#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int textTimeoutMs = 20000;
constexpr int doorTimeoutMs = 30000;
const std::string questionText = " the number you usually call from? ";
const std::string pauseText = " Press Any Key";
const char* const fakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The result file of the run in |node|, parsed; a discarded value when it
// is missing or no JSON.
nlohmann::json resultOf(const TempDirectory& node) {
  return nlohmann::json::parse(readFile(node.path + "/RESULT.JSON"), nullptr,
                               false);
}

// What the caller or the sysop does at the question.
enum class Ending { timeUp, callerHangsUp, sysopHangsUp, sysopReturn, idle };

// Every end that comes before a verdict names itself in the result file;
// the record was read, so its values stand before and after, unchanged.
TEST(VerdictEnds, EachEndBeforeAVerdictNamesItsOutcome) {
  const struct {
    const char* outcome;
    Ending ending;
    int exitCode;
    bool hangUp;
  } cases[] = {
      {"time-up", Ending::timeUp, 0, false},
      {"carrier-lost", Ending::callerHangsUp, 10, false},
      // The door drops a socket itself: its hang-up code is 0, and
      // --verdict-exit makes it 22.
      {"hung-up", Ending::sysopHangsUp, 22, true},
      {"sysop-return", Ending::sysopReturn, 69, false},
      {"idle", Ending::idle, 22, true},
  };
  const bool fakeTime = access(fakeTimeLibrary, R_OK) == 0;
  std::vector<std::thread> threads;
  for (const auto& c : cases) {
    if (c.ending == Ending::idle && !fakeTime) continue;
    threads.emplace_back([&c] {
      TempDirectory node;
      NodeSetup setup;
      setup.record.voicePhone = "555-987-6543";  // the caller is asked
      if (c.ending == Ending::timeUp) setup.minutesLeft = "-5";
      layOutNode(node.path, setup);
      const std::string record = readFile(node.path + "/EXITINFO.BBS");
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.arguments = {"--result=RESULT.JSON", "--verdict-exit"};
      launch.link = CallerLink::socket;
      launch.sysopTerminal = true;
      if (c.ending == Ending::idle) {
        // Five idle minutes in three seconds.
        launch.environment = {std::string("LD_PRELOAD=") + fakeTimeLibrary,
                              "FAKETIME=+0 x100", asanOptionsWithPreload()};
      }
      ASSERT_TRUE(launchDoor(door, launch)) << c.outcome;
      ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs))
          << c.outcome;
      switch (c.ending) {
        case Ending::callerHangsUp: closeCaller(door); break;
        case Ending::sysopHangsUp: writeSysop(door, "\x1bh"); break;
        case Ending::sysopReturn: writeSysop(door, "\x1bk"); break;
        case Ending::timeUp:
        case Ending::idle: break;
      }
      ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << c.outcome;
      EXPECT_EQ(door.exitCode, c.exitCode) << c.outcome;
      EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record) << c.outcome;

      const nlohmann::json result = resultOf(node);
      ASSERT_TRUE(result.is_object()) << c.outcome;
      EXPECT_EQ(result["outcome"], c.outcome);
      EXPECT_EQ(result["hangup"], c.hangUp) << c.outcome;
      EXPECT_EQ(result["exit_code"], c.exitCode) << c.outcome;
      EXPECT_EQ(result["number"], "555-123-4567") << c.outcome;
      EXPECT_EQ(result["delivered"], "5551234567") << c.outcome;
      const nlohmann::json values = {
          {"voice", "555-987-6543"}, {"data", "555-222-3333"}, {"level", 50}};
      EXPECT_EQ(result["before"], values) << c.outcome;
      EXPECT_EQ(result["after"], values) << c.outcome;
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (!fakeTime) {
    GTEST_SKIP() << "libfaketime is not installed (package faketime): the "
                    "idle end was not run";
  }
}

// DOOR.SYS as a running Synchronet 3.22a wrote it (LF line ends), with the
// line a verdict changes replaced.
std::string corpusDoorSys(int line, const std::string& text) {
  const std::string original = readFile(
      std::string(TOLVEN_CORPUS_DIR) + "/dropfiles/synchronet-3.22a/DOOR.SYS");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = original.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(original.substr(start, end - start));
  }
  if (line > 0) lines[line - 1] = text;
  std::string joined;
  for (const std::string& each : lines) joined += each + "\n";
  return joined;
}

// Synchronet reads the level back from DOOR.SYS line 15 and takes no
// phone; the door rewrites that line (and, for a confirmed number, the
// phone line of the checked field) and leaves every other byte, over every
// kind of line the caller may be on.
TEST(VerdictDoorSys, TheBbsDoorSysTakesTheVerdictAndNothingElse) {
  const std::string corpus =
      std::string(TOLVEN_CORPUS_DIR) + "/dropfiles/synchronet-3.22a/DOOR.SYS";
  if (readFile(corpus).empty()) {
    GTEST_SKIP() << "no Synchronet DOOR.SYS in the corpus at " << corpus;
  }
  const struct {
    const char* name;
    CallerLink link;
    const char* checkedPhone;
    const char* answer;
    int line;
    const char* text;
    int exitCode;
    const char* outcome;
  } cases[] = {
      {"No over a pipe", CallerLink::pipe, "VOICE", "n", 15, "5", 21,
       "restricted"},
      {"No on a pty", CallerLink::pty, "VOICE", "n", 15, "5", 21,
       "restricted"},
      {"No over a socket", CallerLink::socket, "VOICE", "n", 15, "5", 21,
       "restricted"},
      {"Yes, voice", CallerLink::socket, "VOICE", "y", 12, "555-123-4567", 20,
       "updated"},
      {"Yes, data", CallerLink::socket, "DATA", "y", 13, "555-123-4567", 20,
       "updated"},
  };
  std::vector<std::thread> threads;
  for (const auto& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      NodeSetup setup;
      // DOOR.SYS names the alias: the record is found by it.
      setup.userName = "Johnny";
      setup.record.voicePhone = "555-987-6543";
      setup.checkedPhone = c.checkedPhone;
      setup.restrictedLevel = "5";
      layOutNode(node.path, setup);
      writeFile(node.path + "/DOOR.SYS", corpusDoorSys(0, ""));
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.arguments = {"--result=RESULT.JSON", "--verdict-exit"};
      launch.link = c.link;
      ASSERT_TRUE(launchDoor(door, launch)) << c.name;
      ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs)) << c.name;
      ASSERT_TRUE(writeCaller(door, c.answer)) << c.name;
      ASSERT_TRUE(waitForCaller(door, pauseText, textTimeoutMs)) << c.name;
      ASSERT_TRUE(writeCaller(door, "\r")) << c.name;
      ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << c.name;
      EXPECT_EQ(door.exitCode, c.exitCode) << c.name;
      EXPECT_EQ(readFile(node.path + "/DOOR.SYS"),
                corpusDoorSys(c.line, c.text))
          << c.name;
      const nlohmann::json result = resultOf(node);
      ASSERT_TRUE(result.is_object()) << c.name;
      EXPECT_EQ(result["outcome"], c.outcome) << c.name;
      EXPECT_EQ(result["user"]["name"], "Johnny") << c.name;
      EXPECT_EQ(result["user"]["number"], 2) << c.name;
      EXPECT_EQ(result["before"]["level"], 50) << c.name;
      EXPECT_EQ(result["after"]["level"], c.line == 15 ? 5 : 50) << c.name;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Under Synchronet a DOOR32.SYS door hands its level back in MODUSER.DAT
// in the node directory; a run that changes no level writes none, and a
// DOOR.SYS door has its DOOR.SYS.
TEST(VerdictModUserDat, SynchronetTakesAChangedLevelFromTheNodeDirectory) {
  const struct {
    const char* name;
    bool door32;
    const char* recordVoice;
    uint16_t recordLevel;
    const char* modUser;  // nullptr: no MODUSER.DAT
  } cases[] = {
      {"DOOR32.SYS, No", true, "555-987-6543", 50, "0\r\n10\r\n"},
      // A record an earlier run left restricted: the BBS's level is told
      // all the same.
      {"DOOR32.SYS, No, record at 10", true, "555-987-6543", 10,
       "0\r\n10\r\n"},
      {"DOOR32.SYS, a match", true, "555-123-4567", 50, nullptr},
      {"DOOR.SYS, No", false, "555-987-6543", 50, nullptr},
  };
  std::vector<std::thread> threads;
  for (const auto& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      NodeSetup setup;
      setup.record.voicePhone = c.recordVoice;
      setup.record.security = c.recordLevel;
      layOutNode(node.path, setup);
      if (c.door32) {
        std::string config = nodeConfigText(setup);
        config[0] = '4';
        writeFile(node.path + "/TOLVE1.CFG", config);
        writeFile(node.path + "/DOOR32.SYS",
                  "0\r\n-1\r\n38400\r\nSynchronet BBS for Linux  Version "
                  "3.22a\r\n2\r\nJohn Smith\r\nJohnny\r\n50\r\n239\r\n1\r\n"
                  "1\r\n");
      }
      const std::string sbbsNode = node.path + "/sbbs/node1";
      node.write("sbbs/node1/.keep", "");
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.link = CallerLink::pipe;
      launch.environment = {"SBBSNODE=" + sbbsNode + "/"};
      ASSERT_TRUE(launchDoor(door, launch)) << c.name;
      if (c.modUser != nullptr || !c.door32) {
        ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs)) << c.name;
        ASSERT_TRUE(writeCaller(door, "n")) << c.name;
      }
      ASSERT_TRUE(waitForCaller(door, pauseText, textTimeoutMs)) << c.name;
      ASSERT_TRUE(writeCaller(door, "\r")) << c.name;
      ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << c.name;
      EXPECT_EQ(door.exitCode, 0) << c.name;
      const std::string modUser = sbbsNode + "/MODUSER.DAT";
      if (c.modUser != nullptr) {
        EXPECT_EQ(readFile(modUser), c.modUser) << c.name;
      } else {
        EXPECT_FALSE(pathExists(modUser)) << c.name;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Synchronet shows a standard I/O door's standard error to the caller too:
// there the caller reads that the record is not theirs, never whose it is;
// the activity log names both users.
TEST(VerdictRecordOfAnotherUser, UnderSynchronetTheCallerIsNotToldWhoseItIs) {
  TempDirectory node;
  NodeSetup setup;
  setup.userName = "Mary Jones";
  layOutNode(node.path, setup);
  const std::string record = readFile(node.path + "/EXITINFO.BBS");
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::pipe;
  launch.environment = {"SBBSNODE=" + node.path + "/"};
  launch.errorFile = node.path + "/stderr.txt";
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForExit(door, doorTimeoutMs));
  EXPECT_EQ(door.exitCode, 13);
  EXPECT_EQ(readFile(launch.errorFile),
            "tolven: node 1: User record belongs to another user, not to the "
            "caller Mary Jones: nothing changed\n");
  EXPECT_EQ(logTexts(readFile(node.path + "/ACTIVITY.LOG")).back(),
            "User record belongs to John Smith (alias Johnny), not to the "
            "caller Mary Jones: nothing changed");
  EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), record);
}

}  // namespace
