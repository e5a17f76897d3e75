// SPDX-License-Identifier: MIT
// Calls through the real mgetty: a test modem on a pty plays the call,
// mgetty runs tolven-cid as its cnd-program before it answers, and a small
// stand-in BBS (login.config) runs the built door on the line, where the
// test modem plays the caller. Each case has a mount namespace of its own:
// tmpfs over /etc/mgetty, mgetty's lock and log directories, the modem's pty
// bound over /dev/ttyS0, so nothing on the machine changes.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"
#include "testing/test_modem.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* mgettyProgram = "/usr/sbin/mgetty";
constexpr const char* mgettyLog = "/var/log/mgetty/mg_ttyS0.log";
constexpr int stepTimeoutMs = 20000;

const std::string pressAnyKey = " Press Any Key";
const std::string question = " the number you usually call from? ";

// The caller answers |keys| once |text| has arrived |count| times.
struct CallerStep {
  std::string text;
  int count;
  std::string keys;
};

class MgettyCall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: mgetty runs its cnd-program as root and "
                      "needs a /dev name for its line";
    }
    if (!fs::exists(mgettyProgram)) {
      GTEST_SKIP() << "mgetty is not installed (scripts/install-deps.sh)";
    }
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "needs the user nobody for the node";
    uid = user->pw_uid;
    gid = user->pw_gid;
    if (!fs::exists("/dev/ttyS0") || !fs::exists("/etc/mgetty") ||
        !fs::exists("/var/log/mgetty") || !fs::exists("/dev/console")) {
      GTEST_SKIP() << "needs /dev/ttyS0, /dev/console, /etc/mgetty and "
                      "/var/log/mgetty to mount over";
    }
    // The stand-in BBS runs the door as nobody, who must reach it.
    for (fs::path dir = fs::path(TOLVEN_DOOR).parent_path();
         dir != dir.root_path(); dir = dir.parent_path()) {
      struct stat info;
      if (stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << "the user nobody cannot reach the built door in "
                     << dir;
      }
    }
    if (!ownMountNamespace(why)) GTEST_SKIP() << why;

    chmod(root.path.c_str(), 0755);
    node = root.path + "/node";
    fs::create_directory(node);
    writeFile(root.path + "/console", "");
    for (const char* directory : {"/etc/mgetty", "/var/log/mgetty", "/var/lock"}) {
      mounts.push_back(std::make_unique<TestMount>());
      ASSERT_TRUE(mounts.back()->tmpfs(directory, 1024, why)) << why;
    }
    ASSERT_TRUE(modem.open(why)) << why;
    mounts.push_back(std::make_unique<TestMount>());
    ASSERT_TRUE(mounts.back()->bind(root.path + "/console", "/dev/console", why))
        << why;
    mounts.push_back(std::make_unique<TestMount>());
    ASSERT_TRUE(mounts.back()->bind(modem.slaveName, "/dev/ttyS0", why)) << why;

    writeFile("/etc/mgetty/mgetty.config",
              "debug 6\n"
              "port ttyS0\n"
              "  data-only yes\n"
              "  modem-type data\n"
              "  rings 2\n"
              "  toggle-dtr no\n"
              "  issue-file /dev/null\n"
              "  init-chat \"\" ATZ OK\n"
              "  modem-check-time -1\n"
              "  prompt-waittime 0\n"
              "  login-env-ttyprompt-hack yes\n"
              "  cnd-program " TOLVEN_CID "\n");
    writeFile("/etc/mgetty/login.config",
              "* nobody - " + root.path + "/bbs.sh\n");
    chmod("/etc/mgetty/login.config", 0600);
    // The stand-in BBS: the door on the line that mgetty hands over, with
    // a runtime directory of its own for its attach socket, so that calls
    // of parallel tests never meet in /tmp.
    const std::string runtime = root.path + "/run";
    fs::create_directory(runtime);
    ASSERT_EQ(chown(runtime.c_str(), uid, gid), 0);
    chmod(runtime.c_str(), 0700);
    writeFile(root.path + "/bbs.sh", "#!/bin/sh\ncd '" + node +
                                         "' || exit 99\nXDG_RUNTIME_DIR='" +
                                         runtime + "' exec '" TOLVEN_DOOR
                                         "' /N1 --stdio\n");
    chmod((root.path + "/bbs.sh").c_str(), 0755);
  }

  // Lays out the node for the user nobody, and the hook's configuration
  // with |words| on the line of ttyS0.
  void layOut(const std::string& words = "") {
    layOutNode(node, setup);
    ASSERT_TRUE(chownTree(node, uid, gid));
    writeFile(root.path + "/cid.conf",
              "ttyS0 " + node + "/TOLVE1.CFG " + words + "\n");
    recordBefore = readFile(node + "/EXITINFO.BBS");
  }

  // Starts mgetty as init would and waits until it waits for a call.
  void startMgetty() {
    logStart = readFile(mgettyLog).size();
    mgetty = std::make_unique<ChildProcess>();
    ASSERT_TRUE(mgetty->start(mgettyProgram, {"ttyS0"},
                              {"TOLVEN_CID_CONFIG=" + root.path + "/cid.conf"},
                              root.path + "/mgetty.out"));
    ASSERT_TRUE(waitForLog("waiting...")) << log();
  }

  std::string log() const { return readFile(mgettyLog).substr(logStart); }

  bool waitForLog(const std::string& text) {
    return modem.serveUntil(
        [&] {
          return log().find(text) != std::string::npos || mgetty->ended();
        },
        stepTimeoutMs) &&
           log().find(text) != std::string::npos;
  }

  // One whole call: the ring with |number|, the caller's |steps| once
  // connected, and the end of the door. Returns the door's exit code.
  int call(const std::optional<std::string>& number,
           const std::vector<CallerStep>& steps) {
    startMgetty();
    const std::ptrdiff_t commandsBefore =
        static_cast<std::ptrdiff_t>(modem.commands.size());
    modem.ring(number);
    for (const CallerStep& step : steps) {
      const bool arrived = modem.serveUntil(
          [&] {
            return countOf(modem.callerReceived(), step.text) >=
                       std::size_t(step.count) ||
                   mgetty->ended();
          },
          stepTimeoutMs);
      if (!arrived || countOf(modem.callerReceived(), step.text) <
                          std::size_t(step.count)) {
        ADD_FAILURE() << "waiting for \"" << step.text << "\" #" << step.count
                      << "\nmgetty log:\n" << log();
        return -1;
      }
      modem.type(step.keys);
    }
    if (!modem.serveUntil([&] { return mgetty->ended(); }, stepTimeoutMs)) {
      ADD_FAILURE() << "the call does not end";
      return -1;
    }
    EXPECT_EQ(std::count(modem.commands.begin() + commandsBefore,
                         modem.commands.end(), "ATA"),
              1);
    return mgetty->exitCode;
  }

  std::string callerIdValue() const {
    const std::string content = readFile(node + "/CALLERID.TXT");
    const std::size_t at = content.find("NMBR = ");
    if (content.rfind("DATE = ", 0) != 0 || at == std::string::npos ||
        content.size() < 2 || content.substr(content.size() - 2) != "\r\n") {
      return "not a caller-ID line: " + content;
    }
    return content.substr(at + 7, content.size() - at - 9);
  }

  std::vector<std::string> activity() const {
    return logTexts(readFile(node + "/ACTIVITY.LOG"));
  }

  bool shown(const std::string& text) const {
    return modem.callerReceived().find(text) != std::string::npos;
  }

  TempDirectory root;
  std::string node;
  NodeSetup setup;
  std::string recordBefore;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<std::unique_ptr<TestMount>> mounts;
  TestModem modem;
  std::unique_ptr<ChildProcess> mgetty;
  std::size_t logStart = 0;
};

const std::string processing = "Processing Caller ID for JOHN SMITH";
const std::string normalEnd = "Normal Program Termination";

TEST_F(MgettyCall, MatchingNumberKeepsNormalAccess) {
  layOut();
  EXPECT_EQ(call("5551234567", {{pressAnyKey, 1, "\r"}}), 0);
  EXPECT_EQ(callerIdValue(), "5551234567");
  EXPECT_EQ(activity(),
            (std::vector<std::string>{processing, "Users Security Level : 50",
                                      "User has Normal Access", normalEnd}));
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), recordBefore);
  EXPECT_TRUE(shown("User Information Screen"));
}

TEST_F(MgettyCall, NewNumberAnsweredYesIsWrittenToTheRecord) {
  layOut();
  EXPECT_EQ(call("(555) 987-6543", {{question, 1, "y"}, {pressAnyKey, 1, "\r"}}),
            0);
  EXPECT_EQ(callerIdValue(), "5559876543");
  EXPECT_EQ(activity(), (std::vector<std::string>{
                            processing, "Users Security Level : 50",
                            "User Updated their Voice Number",
                            "User has Normal Access", normalEnd}));
  std::string expected = recordBefore;
  putRecordString(expected, recordOffset::voicePhone, "555-987-6543");
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), expected);
  struct stat info;
  ASSERT_EQ(stat((node + "/EXITINFO.BBS").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid) << "the BBS ran the door as the node's user";
}

TEST_F(MgettyCall, WithheldNumberTakesThePrivatePath) {
  layOut();
  EXPECT_EQ(call("P", {{pressAnyKey, 1, "\r"}}), 0);
  EXPECT_EQ(callerIdValue(), "P");
  EXPECT_EQ(activity(), (std::vector<std::string>{
                            processing, "Phone Number is Private or Blocked.",
                            "Carrier Dropped on User", normalEnd}));
  EXPECT_TRUE(shown(privateScreenText));
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), recordBefore);
}

TEST_F(MgettyCall, NoCallerIdBlockTakesTheNoNumberPath) {
  // A stale file from an earlier call must not be what the door reads.
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 5551234567";
  layOut();
  EXPECT_EQ(call(std::nullopt, {{pressAnyKey, 1, "\r"}}), 0);
  EXPECT_EQ(callerIdValue(), "O");
  EXPECT_EQ(activity(), (std::vector<std::string>{
                            processing, "No CID Number received.",
                            "Carrier Dropped on User", normalEnd}));
  EXPECT_TRUE(shown(noCallerIdScreenText));
}

TEST_F(MgettyCall, ListedNumberIsRefusedAtTheRing) {
  setup.badNumbers = "555-000-0000\r\n";
  layOut("reject-bad-numbers");
  startMgetty();
  // The caller's name, as the network sends it, is an option's name: it
  // reaches the hook as a word of its own and stays data.
  modem.ring("5550000000", "--help");
  ASSERT_TRUE(waitForLog("denied caller")) << log();
  EXPECT_EQ(std::count(modem.commands.begin(), modem.commands.end(), "ATA"), 0)
      << "mgetty answered";
  EXPECT_EQ(modem.connectedAt, std::string::npos);
  EXPECT_EQ(activity(), std::vector<std::string>{
                            "Call Refused at the Ring: Number in BAD Numbers "
                            "List"});
  EXPECT_EQ(callerIdValue(), "5550000000");
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), recordBefore);
}

TEST_F(MgettyCall, SecondCallersNumberReachesTheDoor) {
  layOut();
  EXPECT_EQ(call("5551234567", {{pressAnyKey, 1, "\r"}}), 0);
  // init starts mgetty again for the next call on the same line.
  modem.connectedAt = std::string::npos;
  EXPECT_EQ(call("5559876543", {{question, 1, "y"}, {pressAnyKey, 1, "\r"}}),
            0);
  EXPECT_EQ(callerIdValue(), "5559876543");
  EXPECT_EQ(logTexts(readFile(node + "/CALLERS.LOG")),
            (std::vector<std::string>{"555-123-4567    JOHN SMITH",
                                      "555-987-6543    JOHN SMITH"}));
  std::string expected = recordBefore;
  putRecordString(expected, recordOffset::voicePhone, "555-987-6543");
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), expected);
}

}  // namespace
