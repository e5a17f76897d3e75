// SPDX-License-Identifier: MIT
// Calls through the real mgetty, set up with the files of examples/mgetty/
// as they are: a test modem on a pty plays the call, mgetty runs tolven-cid
// as its cnd-program before it answers, and login.config starts
// start-node1 as the BBS's user bbs, which runs the built door on the line,
// where the test modem plays the caller. Each case has a mount namespace of
// its own: overlays on /etc (a user bbs, /etc/mgetty, /etc/tolven) and
// /usr/bin (the built programs as /usr/bin/tolven and /usr/bin/tolven-cid),
// the test's own /home and mgetty's lock and log directories, the modem's
// pty bound over /dev/ttyS0; nothing on the machine changes.

#include <gtest/gtest.h>

#include <grp.h>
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

// The text of the example file |name| of examples/mgetty/.
std::string example(const std::string& name) {
  return readFile(std::string(TOLVEN_SOURCE_DIR) + "/examples/mgetty/" + name);
}

// A user id and group id that the machine's user database does not use.
uid_t unusedId() {
  uid_t id = 64000;
  while (getpwuid(id) != nullptr || getgrgid(id) != nullptr) --id;
  return id;
}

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
    if (!fs::exists("/dev/ttyS0") || !fs::exists("/home") ||
        !fs::exists("/var/log/mgetty") || !fs::exists("/dev/console")) {
      GTEST_SKIP() << "needs /dev/ttyS0, /dev/console, /home and "
                      "/var/log/mgetty to mount over";
    }
    // The BBS's user runs the built door, and must reach it.
    for (fs::path dir = fs::path(TOLVEN_DOOR).parent_path();
         dir != dir.root_path(); dir = dir.parent_path()) {
      struct stat info;
      if (stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << "another user cannot reach the built door in " << dir;
      }
    }
    if (!ownMountNamespace(why)) GTEST_SKIP() << why;
    uid = gid = unusedId();

    chmod(root.path.c_str(), 0755);
    for (const char* dir : {"etc", "etc-work", "bin", "bin-work", "home",
                            "etc/mgetty", "etc/tolven", "run"}) {
      fs::create_directories(root.path + "/" + dir);
      chmod((root.path + "/" + dir).c_str(), 0755);
    }
    // A user bbs, as the package's recipe makes one.
    writeFile(root.path + "/etc/passwd",
              readFile("/etc/passwd") + "bbs:x:" + std::to_string(uid) + ":" +
                  std::to_string(gid) + "::/home/bbs:/usr/sbin/nologin\n");
    writeFile(root.path + "/etc/group",
              readFile("/etc/group") + "bbs:x:" + std::to_string(gid) + ":\n");
    fs::create_symlink(TOLVEN_DOOR, root.path + "/bin/tolven");
    fs::create_symlink(TOLVEN_CID, root.path + "/bin/tolven-cid");
    home = root.path + "/home";
    node = home + "/bbs/node1";
    fs::create_directories(node);
    fs::create_directories(home + "/bbs/bin");
    writeFile(home + "/bbs/bin/start-node1", example("start-node1"));
    chmod((home + "/bbs/bin/start-node1").c_str(), 0755);
    writeFile(root.path + "/console", "");

    // The modem's settings for a test modem on a pty come first; the
    // example's port section follows as it is.
    writeFile(root.path + "/etc/mgetty/mgetty.config",
              "debug 6\n"
              "modem-type data\n"
              "toggle-dtr no\n"
              "init-chat \"\" ATZ OK\n"
              "modem-check-time -1\n"
              "prompt-waittime 0\n" +
                  example("mgetty.config"));
    writeFile(root.path + "/etc/mgetty/login.config", example("login.config"));
    chmod((root.path + "/etc/mgetty/login.config").c_str(), 0600);
    writeFile(root.path + "/etc/tolven/cid.conf", example("cid.conf"));

    // Overlays need the kernel's overlay file system, which a container
    // may lack.
    mounts.push_back(std::make_unique<TestMount>());
    if (!mounts.back()->overlay("/etc", root.path + "/etc",
                                root.path + "/etc-work", why)) {
      GTEST_SKIP() << why;
    }
    mounts.push_back(std::make_unique<TestMount>());
    if (!mounts.back()->overlay("/usr/bin", root.path + "/bin",
                                root.path + "/bin-work", why)) {
      GTEST_SKIP() << why;
    }
    mounts.push_back(std::make_unique<TestMount>());
    ASSERT_TRUE(mounts.back()->bind(home, "/home", why)) << why;
    for (const char* directory : {"/var/log/mgetty", "/var/lock"}) {
      mounts.push_back(std::make_unique<TestMount>());
      ASSERT_TRUE(mounts.back()->tmpfs(directory, 1024, why)) << why;
    }
    ASSERT_TRUE(modem.open(why)) << why;
    mounts.push_back(std::make_unique<TestMount>());
    ASSERT_TRUE(mounts.back()->bind(root.path + "/console", "/dev/console", why))
        << why;
    mounts.push_back(std::make_unique<TestMount>());
    ASSERT_TRUE(mounts.back()->bind(modem.slaveName, "/dev/ttyS0", why)) << why;
    // The door's attach socket in a runtime directory of the test's, so
    // that calls of parallel tests never meet in /tmp.
    runtime = root.path + "/run";
    ASSERT_EQ(chown(runtime.c_str(), uid, gid), 0);
    chmod(runtime.c_str(), 0700);
  }

  // cid.conf, in the /etc overlay.
  std::string cidConfig() const { return "/etc/tolven/cid.conf"; }

 public:
  std::string cidConfigPath() const { return cidConfig(); }
  std::string nodePath() const { return node; }

 protected:

  // Lays out the node for the user bbs; |words| on the example's line of
  // ttyS0 in cid.conf.
  void layOut(const std::string& words = "") {
    layOutNode(node, setup);
    ASSERT_TRUE(chownTree(home + "/bbs", uid, gid));
    if (!words.empty()) {
      writeFile(cidConfig(), "ttyS0 /home/bbs/node1/TOLVE1.CFG " + words + "\n");
    }
    recordBefore = readFile(node + "/EXITINFO.BBS");
  }

  // Starts mgetty as init would and waits until it waits for a call.
  void startMgetty() {
    logStart = readFile(mgettyLog).size();
    mgetty = std::make_unique<ChildProcess>();
    ASSERT_TRUE(mgetty->start(mgettyProgram, {"ttyS0"},
                              {"XDG_RUNTIME_DIR=" + runtime},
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
  std::string home;
  std::string node;
  std::string runtime;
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
  // No login prompt, as the example says, and the BBS ran as its user.
  EXPECT_FALSE(shown("login:")) << modem.callerReceived();
  struct stat info;
  ASSERT_EQ(stat((node + "/ACTIVITY.LOG").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid);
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

// Whatever tolven-cid cannot do for a call, the door never verifies the
// caller against another call's number: here the caller-ID file holds the
// last caller's, 5551234567, the record's own number, and the hook fails
// for this call of 555-777-8888.
struct HookFailure {
  const char* name;
  void (*arrange)(MgettyCall& test);
};

class MgettyHookFailure : public MgettyCall,
                          public ::testing::WithParamInterface<HookFailure> {
 public:
  static void lineMissing(MgettyCall& test) {
    writeFile(test.cidConfigPath(), "ttyS1 /home/bbs/node1/TOLVE1.CFG\n");
  }
  static void configMissing(MgettyCall& test) {
    fs::remove(test.cidConfigPath());
  }
  static void configGroupWritable(MgettyCall& test) {
    chmod(test.cidConfigPath().c_str(), 0664);
  }
  static void doorConfigOfRoot(MgettyCall& test) {
    ASSERT_EQ(chown((test.nodePath() + "/TOLVE1.CFG").c_str(), 0, 0), 0);
  }
  static void fileNotWritable(MgettyCall& test) {
    chmod((test.nodePath() + "/CID").c_str(), 0555);
  }
};

void PrintTo(const HookFailure& failure, std::ostream* out) {
  *out << failure.name;
}

TEST_P(MgettyHookFailure, TheDoorTakesThisCallsNumber) {
  setup.callerIdFile = "CID\\CALLERID.TXT";
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 5551234567";
  fs::create_directory(node + "/CID");
  layOut();
  GetParam().arrange(*this);
  const std::string before = readFile(node + "/CID/CALLERID.TXT");
  EXPECT_EQ(call("5557778888", {{question, 1, "y"}, {pressAnyKey, 1, "\r"}}),
            0);
  const std::string screen = modem.callerReceived();
  EXPECT_NE(screen.find("555-777-8888"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("555-123-4567"), std::string::npos) << screen;
  EXPECT_EQ(readFile(node + "/CID/CALLERID.TXT"), before)
      << "the hook did write after all";
  EXPECT_EQ(logTexts(readFile(node + "/CALLERS.LOG")),
            std::vector<std::string>{"555-777-8888    JOHN SMITH"});
  std::string expected = recordBefore;
  putRecordString(expected, recordOffset::voicePhone, "555-777-8888");
  EXPECT_EQ(readFile(node + "/EXITINFO.BBS"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachFailure, MgettyHookFailure,
    ::testing::Values(
        HookFailure{"no line for the tty", MgettyHookFailure::lineMissing},
        HookFailure{"cid.conf missing", MgettyHookFailure::configMissing},
        HookFailure{"cid.conf group-writable",
                    MgettyHookFailure::configGroupWritable},
        HookFailure{"TOLVE1.CFG owned by root",
                    MgettyHookFailure::doorConfigOfRoot},
        HookFailure{"the caller-ID file's directory not writable",
                    MgettyHookFailure::fileNotWritable}),
    [](const ::testing::TestParamInfo<HookFailure>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != 0; ++c) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
            (*c >= '0' && *c <= '9'))
          name += *c;
      }
      return name;
    });

}  // namespace
