// SPDX-License-Identifier: MIT
// The hang-up told to the BBS its own way: Synchronet's hangup.now in the
// node directory it names in SBBSNODE, the file of --hangup-file, the code
// of --hangup-exit on every link; and nothing of it at any other end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/attach_client.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int runMs = 30000;
constexpr int recommendedHangUpExit = 40;

enum class Ending {
  pressKey,      // the caller presses a key at every pause
  sysopAltH,     // Alt-H on the door's own sysop terminal
  attachedAltH,  // Alt-H from `tolven --attach`
  idle,          // the caller types nothing: the door's clock runs fast
  callerGone,    // the caller hangs up
};

struct HangUpCase {
  const char* name;
  std::function<void(NodeSetup&)> arrange;
  Ending ending;
  CallerLink link;
  bool hangUp;
};

void withheld(NodeSetup& s) { s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P"; }
void noNumber(NodeSetup& s) { s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = "; }
void badNumber(NodeSetup& s) { s.badNumbers = std::string("5551234567\r\n"); }
void matching(NodeSetup&) {}

bool running(const DoorProcess& door) { return kill(door.pid, 0) == 0 && !door.exited; }

void playCaller(DoorProcess& door, const HangUpCase& c) {
  switch (c.ending) {
    case Ending::pressKey: {
      std::size_t pressed = 0;
      for (int waited = 0; running(door) && waited < runMs; waited += 20) {
        collectFor(door, 20);
        if (countOf(door.callerReceived, "Press Any Key") > pressed) {
          writeCaller(door, "\r");
          ++pressed;
        }
      }
      break;
    }
    case Ending::sysopAltH:
      ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
      ASSERT_TRUE(writeSysop(door, "\x1bh"));
      break;
    case Ending::attachedAltH: {
      ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
      AttachClient client;
      ASSERT_TRUE(startClient(client, door, {"--attach"}));
      ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs));
      typeAtClient(client, "\x1b" "h");
      ASSERT_TRUE(waitForClientExit(client, door, runMs));
      break;
    }
    case Ending::idle:
      break;
    case Ending::callerGone:
      ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
      closeCaller(door);
      break;
  }
}

// Every hang-up (withheld, no or bad number, Alt-H on either terminal,
// inactivity) leaves hangup.now in $SBBSNODE and the --hangup-file, and
// ends with the --hangup-exit code, on a socket too; a normal end, and a
// caller who hung up, leave neither.
TEST(HangUpForTheBbs, EveryHangUpLeavesTheFilesAndTheCode) {
  const bool fakeTime = access("/usr/bin/faketime", X_OK) == 0;
  const std::vector<HangUpCase> cases = {
      {"withheld number, socket", withheld, Ending::pressKey, CallerLink::socket, true},
      {"withheld number, BBS pty", withheld, Ending::pressKey, CallerLink::stdioPty, true},
      {"no number, pipes", noNumber, Ending::pressKey, CallerLink::pipe, true},
      {"bad number, socket", badNumber, Ending::pressKey, CallerLink::socket, true},
      {"sysop's Alt-H, socket", matching, Ending::sysopAltH, CallerLink::socket, true},
      {"Alt-H from an attached terminal", matching, Ending::attachedAltH,
       CallerLink::pipe, true},
      {"inactivity, socket", matching, Ending::idle, CallerLink::socket, true},
      {"normal end, socket", matching, Ending::pressKey, CallerLink::socket, false},
      {"normal end, BBS pty", matching, Ending::pressKey, CallerLink::stdioPty, false},
      {"the caller hung up, pipes", matching, Ending::callerGone, CallerLink::pipe,
       false},
  };
  std::vector<std::thread> threads;
  for (const HangUpCase& c : cases) {
    threads.emplace_back([&c, fakeTime] {
      SCOPED_TRACE(c.name);
      if (c.ending == Ending::idle && !fakeTime) {
        std::printf("inactivity case not run: /usr/bin/faketime is not "
                    "installed (Debian package faketime)\n");
        return;
      }
      TempDirectory node, bbsNode;
      NodeSetup setup;
      c.arrange(setup);
      layOutNode(node.path, setup);
      const std::string flag = bbsNode.path + "/hung-up.flag";
      DoorProcess door;
      DoorLaunch launch;
      launch.workDir = node.path;
      launch.link = c.link;
      launch.sysopTerminal = c.ending == Ending::sysopAltH;
      // Synchronet's own form, with the trailing slash.
      launch.environment = {"SBBSNODE=" + bbsNode.path + "/"};
      launch.arguments = {"--hangup-exit=" + std::to_string(recommendedHangUpExit),
                          "--hangup-file=" + flag};
      if (c.ending == Ending::idle) {
        launch.program = "/usr/bin/faketime";
        launch.environment.push_back(asanOptionsWithPreload());
        launch.arguments.insert(launch.arguments.begin(),
                                {"-f", "+0 x100", TOLVEN_DOOR});
      }
      ASSERT_TRUE(launchDoor(door, launch));
      playCaller(door, c);
      ASSERT_TRUE(waitForExit(door, runMs));
      EXPECT_EQ(door.exitCode, c.hangUp ? recommendedHangUpExit
                               : c.ending == Ending::callerGone ? 10 : 0);
      EXPECT_EQ(pathExists(bbsNode.path + "/hangup.now"), c.hangUp);
      EXPECT_EQ(pathExists(flag), c.hangUp);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A hang-up file the door may not make is named to the sysop; the run ends
// as it would have.
TEST(HangUpForTheBbs, AHangUpFileThatCannotBeMadeIsReported) {
  TempDirectory node;
  NodeSetup setup;
  withheld(setup);
  layOutNode(node.path, setup);
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::socket;
  launch.arguments = {"--hangup-file=" + node.path + "/no-such-directory/flag"};
  launch.errorFile = node.path + "/stderr.txt";
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_NE(readFile(launch.errorFile)
                .find("tolven: node 1: cannot create the hang-up file " +
                      node.path + "/no-such-directory/flag: a directory on its "
                      "way is missing"),
            std::string::npos)
      << readFile(launch.errorFile);
}

TEST(HangUpForTheBbs, BadHangUpOptionsAreRefusedByName) {
  const struct {
    const char* option;
    const char* why;
  } cases[] = {
      {"--hangup-exit=256", "not a number from 0 to 255"},
      {"--hangup-exit=-1", "not a number from 0 to 255"},
      {"--hangup-exit=abc", "not a number from 0 to 255"},
      {"--hangup-exit=", "not a number from 0 to 255"},
      {"--hangup-file=", "names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TempDirectory node;
    layOutNode(node.path, NodeSetup{});
    DoorProcess door;
    DoorLaunch launch;
    launch.workDir = node.path;
    launch.link = CallerLink::socket;
    launch.arguments = {c.option};
    launch.errorFile = node.path + "/stderr.txt";
    ASSERT_TRUE(launchDoor(door, launch));
    ASSERT_TRUE(waitForExit(door, runMs));
    EXPECT_EQ(door.exitCode, 2);
    EXPECT_EQ(readFile(launch.errorFile),
              std::string("tolven: node 1: ") + c.option + ": " + c.why + "\n");
    EXPECT_FALSE(pathExists(node.path + "/ACTIVITY.LOG"));
  }
}

}  // namespace
