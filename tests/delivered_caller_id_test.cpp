// SPDX-License-Identifier: MIT
// The caller ID delivered with the call itself (--cid=VALUE, mgetty's
// CALLER_ID) wins over the caller-ID file, which may be left from an earlier
// call; --cid-required makes a missing file no number. Through the built
// door on a pipe, in a node whose caller-ID file holds another number.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

const std::string question = " the number you usually call from? ";
const std::string pause = " Press Any Key";
const std::string processing = "Processing Caller ID for JOHN SMITH";
const std::string noNumber = "No CID Number received.";
const std::string endEntry = "Normal Program Termination";

struct DeliveryCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  bool callerIdFile;  // false: none in the node
  // The caller's answers: each text once seen is answered with its keys.
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::string> activity;
  const char* shown;  // on the caller's screen
};

// The file says 5551234567, the record's own number: wherever the door
// still took it, the caller would pass unasked.
const std::vector<std::string> updated = {
    processing, "Users Security Level : 50", "User Updated their Voice Number",
    "User has Normal Access", endEntry};
const std::vector<std::string> withheld = {
    processing, "Phone Number is Private or Blocked.",
    "Carrier Dropped on User", endEntry};
const std::vector<std::string> none = {processing, noNumber,
                                       "Carrier Dropped on User", endEntry};

void runCases(const std::vector<DeliveryCase>& cases) {
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory node;
    NodeSetup setup;
    if (!c.callerIdFile) setup.callerIdLine.reset();
    layOutNode(node.path, setup);
    std::vector<std::string> arguments = {"/N1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    DoorProcess door;
    ASSERT_TRUE(launchDoor(door, {.workDir = node.path,
                                  .arguments = arguments,
                                  .environment = c.environment}));
    for (const auto& [text, keys] : c.answers) {
      ASSERT_TRUE(waitForCaller(door, text, 20000)) << "never saw " << text;
      writeCaller(door, keys);
    }
    ASSERT_TRUE(waitForExit(door, 20000));
    EXPECT_EQ(door.exitCode, 0);
    EXPECT_EQ(logTexts(readFile(node.path + "/ACTIVITY.LOG")), c.activity);
    EXPECT_NE(door.callerReceived.find(c.shown), std::string::npos)
        << door.callerReceived;
  }
}

TEST(DeliveredCallerId, OnTheCommandLineIsReadAsTheFilesValueWouldBe) {
  runCases({
      {"a number", {"--cid=(555) 987-6543"}, {}, true,
       {{question, "y"}, {pause, "\r"}}, updated, "555-987-6543"},
      {"P", {"--cid=P"}, {}, true, {{pause, "\r"}}, withheld, "PRIVATE SCREEN"},
      {"an IP address, a telnet caller's", {"--cid=192.168.1.20"}, {}, true,
       {{pause, "\r"}}, none, "NO CALLER ID SCREEN"},
      {"an IPv6 address", {"--cid=2001:db8::1"}, {}, true, {{pause, "\r"}},
       none, "NO CALLER ID SCREEN"},
      {"empty", {"--cid="}, {}, true, {{pause, "\r"}}, none,
       "NO CALLER ID SCREEN"},
      {"words in it are no options", {"--cid=5559876543 /L /N7"}, {}, true,
       {{pause, "\r"}}, none, "NO CALLER ID SCREEN"},
  });
}

TEST(DeliveredCallerId, MgettysCallerIdWinsOverTheFile) {
  runCases({
      {"mgetty's CALLER_ID", {}, {"CALLER_ID=5559876543"}, true,
       {{question, "y"}, {pause, "\r"}}, updated, "555-987-6543"},
      {"mgetty's none", {}, {"CALLER_ID=none"}, true, {{pause, "\r"}}, none,
       "NO CALLER ID SCREEN"},
      {"--cid before CALLER_ID", {"--cid=5559876543"},
       {"CALLER_ID=5551234567"}, true, {{question, "y"}, {pause, "\r"}},
       updated, "555-987-6543"},
  });
}

TEST(DeliveredCallerId, MissingFileIsNoNumberOnlyWhereTheSysopAsks) {
  runCases({
      {"no file and --cid-required", {"--cid-required"}, {}, false,
       {{pause, "\r"}}, none, "NO CALLER ID SCREEN"},
      {"no file without it", {}, {}, false, {}, {processing},
       "CALLERID.TXT"},
  });
}

}  // namespace
