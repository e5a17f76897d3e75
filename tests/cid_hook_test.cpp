// SPDX-License-Identifier: MIT
// The built tolven-cid run as mgetty runs it, as root, on a node that
// belongs to another user: the caller-ID file it writes, where it refuses
// to write, and the calls it refuses at the ring.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;

// The value of a caller-ID line "DATE = MMDD  TIME = HHMM  NMBR = value"
// with CR LF, or nothing when |content| is not such a line.
std::optional<std::string> callerIdLineValue(const std::string& content) {
  // In the shape a 9 stands for any decimal digit and every other character for itself. It is 33
  // characters long, so the value starts at offset 33.
  const std::string shape = "DATE = 9999  TIME = 9999  NMBR = ";
  // The length is checked first: it keeps size() - 2 from wrapping on short content and content[i]
  // in range below. The shortest line accepted has 35 bytes and gives an empty value, which
  // differs from nothing.
  if (content.size() < shape.size() + 2 ||
      content.substr(content.size() - 2) != "\r\n") {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = content[i] >= '0' && content[i] <= '9';
    // Digits are checked one by one, not as a date or time, so a month of 99 passes.
    if (shape[i] == '9' ? !digit : content[i] != shape[i]) return std::nullopt;
  }
  // A line with 5551234567 has 33 + 10 + 2 = 45 bytes, and the value is the 10 bytes from offset
  // 33. A second line in the file would stay in the value and fail the caller's comparison.
  return content.substr(shape.size(), content.size() - shape.size() - 2);
}

// The root directory of a test holds the node and, beside it, cid.conf. A test adjusts |setup|,
// calls layOut() to put it on disk, then hook() to run the program. The members are public because
// the lambdas in the case tables reach them through a CidHook reference.
class CidHook : public ::testing::Test {
 public:
  // A skip here also keeps the test body from running, so the tests can rely on root rights and on
  // |uid| and |gid| being set.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as mgetty runs the hook";
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "needs the user nobody";
    // The ids are copied because getpwnam returns storage that a later lookup may overwrite.
    uid = user->pw_uid;
    gid = user->pw_gid;
    // The node's user must be able to search this directory to reach the node in it.
    chmod(root.path.c_str(), 0755);
    node = root.path + "/node";
    fs::create_directory(node);
    setup.callerIdLine.reset();
    setup.badNumbers = "555-000-0000\r\n";
  }

  // Lays the node out for |uid|, and the configuration with |words| on the
  // line of ttyS0.
  void layOut(const std::string& words = "") {
    // The files are made by root, so the node is handed to its user afterwards. cid.conf lies
    // outside the node and keeps its own owner. A failed ASSERT leaves this function but does not
    // end the test that called it.
    layOutNode(node, setup);
    ASSERT_TRUE(chownTree(node, uid, gid));
    // The comment line puts the ttyS0 line second, which is why messages about it are expected
    // with "cid.conf:2".
    writeFile(config(), "# test line\nttyS0 " + node + "/TOLVE1.CFG " +
                            words + "\n");
    // Owner and mode are set on each call, whatever the umask: the hook refuses a file that is not
    // root's or that its group may write, and an earlier case may have left it so.
    ASSERT_EQ(chown(config().c_str(), 0, 0), 0);
    chmod(config().c_str(), 0644);
  }

  std::string config() const { return root.path + "/cid.conf"; }

  // The words after the caller ID take the places in which mgetty passes the caller's name, the
  // distinctive ring number and the called number.
  ProgramRun hook(const std::string& callerId, const std::string& tty = "ttyS0") {
    return runProgram(TOLVEN_CID,
                      {"--config=" + config(), tty, callerId, "", "0", ""});
  }

  // The value of the caller-ID file at |path|, checking the rest of its line.
  std::string valueIn(const std::string& path) {
    // A malformed line is recorded as a failure without stopping, since ASSERT cannot be used in a
    // function that returns a value. The empty string then stands for the value.
    const std::string content = readFile(path);
    const std::optional<std::string> value = callerIdLineValue(content);
    if (!value) ADD_FAILURE() << "not a caller-ID line: " << content;
    return value.value_or("");
  }

  TempDirectory root;
  std::string node;
  NodeSetup setup;
  // The user and group that own the node. They differ from root's ids, so an owner check tells a
  // file written by the node's user from one written by root.
  uid_t uid = 0;
  gid_t gid = 0;
};

// The first call creates the file and the second replaces it. Of "+1 (555) 123-4567" the plus sign
// and the digits are kept, while blanks, parentheses and the hyphen are dropped.
TEST_F(CidHook, WritesTheCallerIdFileAsTheNodesUserKeepingModeAndOwner) {
  layOut();
  const std::string file = node + "/CALLERID.TXT";
  ProgramRun run = hook("+1 (555) 123-4567");
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(valueIn(file), "+15551234567");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid) << "a new file belongs to the node's user";

  // The next call replaces the file whole, keeping what the sysop gave it.
  chmod(file.c_str(), 0640);
  // The word "none" holds no number, and the file then gets the letter O in place of one.
  run = hook("none");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(valueIn(file), "O");
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask removes the file type from st_mode and keeps the set-id and sticky bits, so a stray
  // one of those would fail too.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_gid, gid);
  // The iterator leaves out "." and "..", so a name with a leading dot here is a file the hook
  // made and did not remove.
  for (const auto& entry : fs::directory_iterator(node)) {
    EXPECT_NE(entry.path().filename().string().front(), '.')
        << "left behind: " << entry.path();
  }
}

TEST_F(CidHook, NeverWritesWhereTheNodesUserCouldNot) {
  // A directory that root and root's group may write, with a file anybody
  // may write: root could replace it, and so could a hook that kept root's
  // group or its supplementary groups; the node's user cannot.
  const std::string guarded = root.path + "/guarded";
  fs::create_directory(guarded);
  ASSERT_EQ(chown(guarded.c_str(), 0, 0), 0);
  chmod(guarded.c_str(), 0775);
  writeFile(guarded + "/CALLERID.TXT", "old\r\n");
  // With this mode, writing into the existing file would succeed for the node's user. The old
  // content at the end therefore also shows that the hook does not fall back to that when it
  // cannot replace the file.
  chmod((guarded + "/CALLERID.TXT").c_str(), 0666);
  // This must be set before layOut(), which writes the node's files from |setup|.
  setup.callerIdFile = guarded + "/CALLERID.TXT";
  layOut();
  // The hook starts with root's group among its supplementary groups, as
  // it may under mgetty.
  const gid_t rootGroup = 0;
  // The groups are set on the test process itself and inherited by the hook it starts.
  ASSERT_EQ(setgroups(1, &rootGroup), 0);
  const ProgramRun run = hook("5551234567");
  // The list is emptied before any check, so the programs that later tests start do not inherit
  // root's group from here.
  setgroups(0, nullptr);
  EXPECT_EQ(run.exitCode, 0) << "a failure still lets mgetty answer";
  EXPECT_EQ(readFile(guarded + "/CALLERID.TXT"), "old\r\n");
  EXPECT_NE(run.err.find("cannot write the caller-ID file " + guarded +
                         "/CALLERID.TXT: access denied"),
            std::string::npos)
      << run.err;
}

// One way to spoil a good layout. |arrange| is a plain function pointer, so its lambdas capture
// nothing and get the fixture and paths as arguments. |message| is a part of what standard error
// must hold.
struct RefusedSetup {
  const char* name;
  void (*arrange)(CidHook& test, const std::string& node,
                  const std::string& config);
  const char* message;
};

TEST_F(CidHook, RefusesConfigurationsItMustNotTrust) {
  const RefusedSetup cases[] = {
      {"node config owned by root",
       [](CidHook&, const std::string& node, const std::string&) {
         ASSERT_EQ(chown((node + "/TOLVE1.CFG").c_str(), 0, 0), 0);
       },
       "cid.conf:2): belongs to root"},
      {"node config a symbolic link",
       [](CidHook&, const std::string& node, const std::string&) {
         // The file is moved away first to free its name. The link leads to the same good file of
         // the same owner, so the link itself is the one thing to refuse.
         fs::rename(node + "/TOLVE1.CFG", node + "/REAL.CFG");
         fs::create_symlink(node + "/REAL.CFG", node + "/TOLVE1.CFG");
       },
       "cid.conf:2): is a symbolic link"},
      {"node config owned by a user id with no user entry",
       [](CidHook&, const std::string& node, const std::string&) {
         // Counts up from 54321 to the first id without an entry. chown takes the bare number, so
         // the file can belong to an id that no lookup resolves.
         uid_t unknown = 54321;
         while (getpwuid(unknown) != nullptr) ++unknown;
         ASSERT_EQ(chown((node + "/TOLVE1.CFG").c_str(), unknown, 0), 0);
       },
       "who is not in the user database"},
      {"cid.conf writable by its group",
       [](CidHook&, const std::string&, const std::string& config) {
         // The owner stays root and others still cannot write, which leaves the group's write bit
         // as the reason for the refusal.
         chmod(config.c_str(), 0664);
       },
       "cid.conf: must belong to root and be writable by root alone"},
      {"cid.conf owned by another user",
       [](CidHook& test, const std::string&, const std::string& config) {
         ASSERT_EQ(chown(config.c_str(), test.uid, test.gid), 0);
       },
       "cid.conf: must belong to root and be writable by root alone"},
  };
  for (const RefusedSetup& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new node, as the one before may have left a link or a foreign owner
    // there. layOut() also restores cid.conf, so it must come before |arrange|.
    fs::remove_all(node);
    fs::create_directory(node);
    layOut();
    c.arrange(*this, node, config());
    const ProgramRun run = hook("5551234567");
    // A refused configuration still ends with exit code 0, so the call is answered. The refusal
    // shows in the message and in the missing caller-ID file.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(pathExists(node + "/CALLERID.TXT"));
  }
  layOut();
  const ProgramRun run = hook("5551234567", "ttyS7");
  EXPECT_EQ(run.exitCode, 0);
  // The whole output is compared, so the unknown line must give this one message and nothing else.
  EXPECT_EQ(run.err, "tolven-cid: " + config() + ": no line for \"ttyS7\"\n");
}

// Where root finds cid.conf decides which user it becomes: only a file
// that root alone could have put there, by a way root alone controls, is
// read.
TEST_F(CidHook, RootReadsOnlyAConfigurationRootAlonePutThere) {
  layOut();
  // Every case uses this same valid text, so the outcome depends on where and how the file is
  // placed.
  const std::string text = readFile(config());
  const std::string etc = root.path + "/etc";
  struct Placement {
    const char* name;
    void (*arrange)(CidHook& test, const std::string& etc,
                    const std::string& text);
    const char* config;  // under |etc|
    // Part of the expected message; an empty one means the file must be accepted without any
    // output.
    const char* message;  // empty: read and used
  };
  const Placement cases[] = {
      {"root's own directory",
       [](CidHook&, const std::string& etc, const std::string& text) {
         writeFile(etc + "/cid.conf", text);
       },
       "/cid.conf", ""},
      {"a directory with the sticky bit, as /tmp",
       [](CidHook&, const std::string& etc, const std::string& text) {
         // Anyone may create files here, but the sticky bit keeps other users from renaming or
         // deleting root's file. That is why this directory passes and the group-writable one
         // without the bit does not.
         chmod(etc.c_str(), 01777);
         writeFile(etc + "/cid.conf", text);
       },
       "/cid.conf", ""},
      {"a directory of another user",
       [](CidHook& test, const std::string& etc, const std::string& text) {
         // The file in it stays root's own. The directory is the reason for the refusal, since its
         // owner could put another file under that name.
         fs::create_directory(etc + "/tolven");
         writeFile(etc + "/tolven/cid.conf", text);
         ASSERT_EQ(chown((etc + "/tolven").c_str(), test.uid, test.gid), 0);
       },
       "/tolven/cid.conf", "/etc/tolven must belong to root and be writable"},
      {"a directory root's group may write",
       [](CidHook&, const std::string& etc, const std::string& text) {
         chmod(etc.c_str(), 0775);
         writeFile(etc + "/cid.conf", text);
       },
       "/cid.conf", "/etc must belong to root and be writable by root alone"},
      {"a symbolic link as the file",
       [](CidHook&, const std::string& etc, const std::string& text) {
         writeFile(etc + "/real.conf", text);
         fs::create_symlink(etc + "/real.conf", etc + "/cid.conf");
       },
       "/cid.conf", "cid.conf: is a symbolic link"},
      {"a symbolic link as a directory on the way",
       [](CidHook&, const std::string& etc, const std::string& text) {
         fs::create_directory(etc + "/real");
         writeFile(etc + "/real/cid.conf", text);
         fs::create_directory_symlink(etc + "/real", etc + "/tolven");
       },
       "/tolven/cid.conf", "/etc/tolven: is a symbolic link"},
      {"a hard link to another root file",
       [](CidHook&, const std::string& etc, const std::string& text) {
         // Both names are the same file, owned by root, so owner and mode look right for either.
         // What differs is its link count of 2.
         writeFile(etc + "/other", text);
         fs::create_hard_link(etc + "/other", etc + "/cid.conf");
       },
       "/cid.conf", "has other names (hard links)"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(etc);
    fs::create_directory(etc);
    // Sets the mode whatever the umask, so that a case starts from a directory that root alone may
    // write.
    chmod(etc.c_str(), 0755);
    // The node is kept between cases, so the file from an accepted case would otherwise look like
    // a write by a refused one. Removing a missing file is no error.
    fs::remove(node + "/CALLERID.TXT");
    c.arrange(*this, etc, text);
    const ProgramRun run = runProgram(
        TOLVEN_CID, {"--config=" + etc + c.config, "ttyS0", "5551234567"});
    EXPECT_EQ(run.exitCode, 0);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(valueIn(node + "/CALLERID.TXT"), "5551234567");
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_FALSE(pathExists(node + "/CALLERID.TXT"));
    }
  }
}

// A root file that passes for a configuration (the test's /etc/shadow, in
// a mount namespace) is reported by file and line only; and a path's
// control bytes never reach the console.
TEST_F(CidHook, AnUnusableConfigurationShowsNothingOfItself) {
  std::string why;
  if (!ownMountNamespace(why)) GTEST_SKIP() << why;
  if (!fs::exists("/etc/shadow")) GTEST_SKIP() << "needs /etc/shadow to mount over";
  layOut();
  const std::string shadow = root.path + "/shadow";
  // The first two lines have no blank, so each is a tty with nothing after it. The third has a
  // second word, but it does not begin with a slash. Together they reach both messages about a bad
  // line.
  writeFile(shadow,
            "root:$y$j9T$SecretSalt$SecretHash:20000:0:99999:7:::\n"
            "bbs:!:20000::::::\n"
            "sysop  $6$AnotherSecret x\n");
  // Root owns the file and the group may only read it, so it passes the ownership check and the
  // hook goes on to parse it.
  chmod(shadow.c_str(), 0640);
  TestMount mount;
  ASSERT_TRUE(mount.bind(shadow, "/etc/shadow", why)) << why;
  ProgramRun run = runProgram(
      TOLVEN_CID, {"--config=/etc/shadow", "ttyS0", "5551234567"});
  EXPECT_EQ(run.exitCode, 0);
  // Comparing the complete output shows that no word of the three lines is quoted; a search for
  // the expected messages would not.
  EXPECT_EQ(run.err,
            "tolven-cid: /etc/shadow:1: no door configuration file after the tty\n"
            "tolven-cid: /etc/shadow:2: no door configuration file after the tty\n"
            "tolven-cid: /etc/shadow:3: the door configuration file is not an "
            "absolute path\n"
            "tolven-cid: /etc/shadow: no line for \"ttyS0\"\n");

  // The literal is split after \x9b because a hex escape takes all hex digits that follow and
  // would swallow the 2. The bytes 1b, 07 and 9b must each come out as a question mark.
  const std::string odd = root.path + "/\x1b]0;owned\x07\x9b" "2J";
  fs::create_directory(odd);
  writeFile(odd + "/cid.conf", readFile(config()) + "ttyS1\n");
  // The tty carries an escape sequence as well, so both the path and the argument bring control
  // bytes into the messages.
  run = runProgram(TOLVEN_CID, {"--config=" + odd + "/cid.conf", "ttyS0\x1b[2J",
                                "5551234567"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("/?]0;owned??2J/cid.conf:3: no door configuration"),
            std::string::npos) << run.err;
  for (char c : run.err) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII and the newline pass. Through unsigned char a byte such as 9b counts as 155
    // and is reported so, not as a negative number.
    EXPECT_TRUE(c == '\n' || (byte >= 32 && byte < 127)) << int(byte);
  }
}

// The node's path is walked without links, and every directory on it
// belongs to the node's user or to root alone: the node's owner cannot
// send the hook into another user's node.
TEST_F(CidHook, NeverBecomesAnotherUserThroughTheNodesPath) {
  const passwd* other = getpwnam("daemon");
  if (other == nullptr) GTEST_SKIP() << "needs a second user, daemon";
  // The other user's node, with its own caller-ID file.
  const std::string victim = root.path + "/victim";
  fs::create_directory(victim);
  layOutNode(victim, setup);
  // |other| points to storage that the next user lookup may overwrite, so its ids are used here
  // and not kept for later.
  ASSERT_TRUE(chownTree(victim, other->pw_uid, other->pw_gid));
  const std::string victimFile = readFile(victim + "/CALLERID.TXT");
  const std::string home = root.path + "/home";

  struct Way {
    const char* name;
    void (*arrange)(const std::string& home, const std::string& victim,
                    uid_t uid, gid_t gid);
    const char* message;
  };
  const Way cases[] = {
      {"the node directory a link to the other user's node",
       [](const std::string& home, const std::string& victim, uid_t, gid_t) {
         fs::create_directory_symlink(victim, home + "/node");
       },
       "/home/node: is a symbolic link"},
      {"a directory of the node's owner holding the other user's node",
       [](const std::string& home, const std::string& victim, uid_t, gid_t) {
         // The node and its files still belong to the other user, but the directory above them
         // belongs to |uid|, who could exchange what lies under that name.
         fs::rename(victim, home + "/node");
       },
       "/home on its way belongs to another user"},
      {"the other user's file as a hard link in the owner's node",
       [](const std::string& home, const std::string& victim, uid_t uid,
          gid_t gid) {
         fs::create_directory(home + "/node");
         ASSERT_EQ(chown((home + "/node").c_str(), uid, gid), 0);
         // A hard link shares the owner of the original, so this file in the owner's node belongs
         // to the other user. Going by the file's owner alone would pick that user.
         fs::create_hard_link(victim + "/TOLVE1.CFG", home + "/node/TOLVE1.CFG");
       },
       "/home on its way belongs to another user"},
  };
  for (const Way& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symbolic link itself and not what it leads to, and a hard link is just
    // one more name. The other user's node therefore outlives the cases that link to it.
    fs::remove_all(home);
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    c.arrange(home, victim, uid, gid);
    writeFile(config(), "ttyS0 " + home + "/node/TOLVE1.CFG\n");
    const ProgramRun run = runProgram(
        TOLVEN_CID, {"--config=" + config(), "ttyS0", "5559999999"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The case that renamed the other user's node into |home| is undone here: the check below
    // reads the node at its old place, and the next round would delete it along with |home|.
    if (!fs::exists(victim)) fs::rename(home + "/node", victim);
    EXPECT_EQ(readFile(victim + "/CALLERID.TXT"), victimFile);
  }
}

// One call: the words on the configuration line, the caller ID, and whether the node has a
// NUMBERS.BAD. Exit code 1 refuses the call and 0 lets it be answered. An empty |message| asks
// nothing of standard error, since any text contains it.
struct RingCase {
  const char* words;
  const char* callerId;
  bool badNumbersList;
  int exitCode;
  const char* logEntry;  // nullptr: no activity log
  const char* message;   // on standard error
};

// Each refusing word acts on its own kind of call: a withheld number passes under
// reject-bad-numbers alone, and a listed one passes when the line has no words. With the list
// missing, the hook reports that and the call is answered.
TEST_F(CidHook, RefusesWithheldAndListedNumbersOnlyWhereTheLineSaysSo) {
  const RingCase cases[] = {
      {"reject-withheld", "P", true, 1,
       "Call Refused at the Ring: Number is Private or Blocked",
       "ttyS0: call from P refused at the ring"},
      {"reject-bad-numbers", "555 000 0000", true, 1,
       "Call Refused at the Ring: Number in BAD Numbers List",
       "ttyS0: call from 5550000000 refused at the ring"},
      {"reject-bad-numbers reject-withheld", "5551234567", true, 0, nullptr,
       ""},
      {"reject-bad-numbers", "P", true, 0, nullptr, ""},
      {"", "5550000000", true, 0, nullptr, ""},
      {"reject-bad-numbers", "5550000000", false, 0, nullptr,
       "NUMBERS.BAD: no such file; the call is answered"},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " / " + c.callerId);
    fs::remove_all(node);
    fs::create_directory(node);
    // Without a value the node gets no NUMBERS.BAD, which is a different case from an empty list.
    setup.badNumbers.reset();
    if (c.badNumbersList) setup.badNumbers = "5559999999\r\n555-000-0000\r\n";
    layOut(c.words);
    const ProgramRun run = hook(c.callerId);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The caller-ID file is written for refused calls too. "P" stays as it is, "555 000 0000"
    // loses its blanks, and the rest are already plain digits. "P" must be tested first, because
    // it is too short to have a character at index 3.
    EXPECT_EQ(valueIn(node + "/CALLERID.TXT"),
              std::string(c.callerId) == "P" ? "P"
              : c.callerId[3] == ' '         ? "5550000000"
                                             : c.callerId);
    if (c.logEntry == nullptr) {
      EXPECT_FALSE(pathExists(node + "/ACTIVITY.LOG"));
      continue;
    }
    const std::string log = readFile(node + "/ACTIVITY.LOG");
    // The list must be equal, so one refused call adds exactly one entry.
    EXPECT_EQ(logTexts(log), std::vector<std::string>{c.logEntry});
    EXPECT_EQ(logDefects(log), "");
    struct stat info;
    ASSERT_EQ(stat((node + "/ACTIVITY.LOG").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
  }
}

// Runs the door on the node with its caller on a pipe, pressing Enter at
// every pause, and returns its activity log entries.
std::vector<std::string> doorActivity(const std::string& node) {
  DoorProcess door;
  // An empty list after a failed start cannot pass for a run, as the caller also looks for the
  // entry of a normal end.
  if (!launchDoor(door, {.workDir = node, .arguments = {"/N1"}})) return {};
  // waitForCount is given the total number of pauses so far, so each round waits for one more
  // prompt than the last and a prompt already answered is not answered again. The loop ends when
  // the door exits or no further pause comes.
  for (int pauses = 1; !door.exited; ++pauses) {
    if (waitForCount(door, " Press Any Key", pauses, 20000)) {
      writeCaller(door, "\r");
    } else {
      break;
    }
  }
  waitForExit(door, 20000);
  return logTexts(readFile(node + "/ACTIVITY.LOG"));
}

// NUMBERS.BAD beyond the size where reading stops: the hook refuses at the
// ring exactly the numbers on which the door would hang up.
TEST_F(CidHook, AgreesWithTheDoorOnANumbersListOfAnySize) {
  // Used for its length alone: 17 MiB is 4352 lines of 4096 bytes, each made of 4094 filler
  // characters and CR LF.
  const std::string beyond(17 * 1024 * 1024, 'x');
  std::string filler;
  for (std::size_t i = 0; i < beyond.size(); i += 4096) {
    filler += std::string(4094, 'x') + "\r\n";
  }
  const std::string badNumber = "Phone Number is in BAD Numbers List.";
  struct SizeCase {
    const char* name;
    std::string list;
    int hookExit;
    bool doorHangsUp;
  };
  // The same number stands before or after the filler. In front it is read and refused; behind it
  // lies past the point where reading stops, and both programs must then let the call through.
  const SizeCase cases[] = {
      {"listed before the end of reading", "555-123-4567\r\n" + filler, 1,
       true},
      {"listed after it", filler + "555-123-4567\r\n", 0, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(node);
    fs::create_directory(node);
    setup.badNumbers = c.list;
    layOut("reject-bad-numbers");
    const ProgramRun run = hook("5551234567");
    EXPECT_EQ(run.exitCode, c.hookExit) << run.err;
    // The hook's own entry goes first, so that the activity read afterwards is the door's alone.
    fs::remove(node + "/ACTIVITY.LOG");
    const std::vector<std::string> activity = doorActivity(node);
    EXPECT_EQ(std::count(activity.begin(), activity.end(), badNumber),
              c.doorHangsUp ? 1 : 0);
    // The normal end is required in both cases; otherwise a door that failed early would also show
    // no entry about the number.
    EXPECT_NE(std::find(activity.begin(), activity.end(),
                        "Normal Program Termination"),
              activity.end());
  }
}

TEST_F(CidHook, TakesTheLineAndNumberFromMgettysEnvironment) {
  layOut();
  // DEVICE holds the full device path, while the configuration line says ttyS0, so the hook has to
  // match them without the /dev/ part.
  ProgramRun run = runProgram(
      TOLVEN_CID, {"--from-env"},
      {"TOLVEN_CID_CONFIG=" + config(), "DEVICE=/dev/ttyS0",
       "CALLER_ID=5551234567"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(valueIn(node + "/CALLERID.TXT"), "5551234567");

  // A DEVICE that is set but empty is treated like one that is not set, and the message says so.
  // The exit code stays 0, so the call is still answered.
  run = runProgram(TOLVEN_CID, {"--from-env"},
                   {"TOLVEN_CID_CONFIG=" + config(), "DEVICE="});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "tolven-cid: --from-env: DEVICE is not set (see tolven-cid "
            "--help)\n");
}

// What the phone network sends arrives as mgetty's words after the tty:
// whatever they hold, they are data, never options of the hook.
TEST_F(CidHook, WordsAfterTheTtyAreNeverOptions) {
  struct HostileCall {
    std::vector<std::string> words;  // after --config=...
    int exitCode;
    const char* value;  // what the caller-ID file holds
  };
  const std::string listed = "5550000000";
  // Exit code 1 proves that the listed number was still taken as the caller ID and looked up
  // despite the word after it. An option-like word in the caller ID's own place gives O, as it
  // holds no number.
  const HostileCall cases[] = {
      {{"ttyS0", listed, "--help", "", ""}, 1, "5550000000"},
      {{"ttyS0", listed, "-h", "", ""}, 1, "5550000000"},
      {{"ttyS0", listed, "--x", "", ""}, 1, "5550000000"},
      {{"ttyS0", listed, "--config=/etc/shadow", "--from-env", "--"}, 1,
       "5550000000"},
      {{"ttyS0", "--help", "JOHN SMITH", "", ""}, 0, "O"},
      {{"ttyS0", "--config=/etc/shadow", "", "", ""}, 0, "O"},
      {{"ttyS0", "-h", "", "", ""}, 0, "O"},
      // "--" ends the options, so that mgetty may run "tolven-cid --".
      {{"--", "ttyS0", listed, "--help", "", ""}, 1, "5550000000"},
      {{"--", "ttyS0", "5551234567", "--", "", ""}, 0, "5551234567"},
  };
  for (const HostileCall& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += "[" + word + "] ";
    SCOPED_TRACE(trace);
    fs::remove_all(node);
    fs::create_directory(node);
    setup.badNumbers = "555-000-0000\r\n";
    layOut("reject-bad-numbers");
    // The test's own --config comes before the tty and counts as an option. The same word after
    // the tty must not replace it.
    std::vector<std::string> arguments = {"--config=" + config()};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    const ProgramRun run = runProgram(TOLVEN_CID, arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "") << "no help was printed";
    EXPECT_EQ(valueIn(node + "/CALLERID.TXT"), c.value);
    const std::vector<std::string> refused = {
        "Call Refused at the Ring: Number in BAD Numbers List"};
    // A refused call leaves exactly this entry, and an answered one leaves none.
    EXPECT_EQ(logTexts(readFile(node + "/ACTIVITY.LOG")),
              c.exitCode == 1 ? refused : std::vector<std::string>{});
  }
}

// Asking for help needs neither root nor a node, so this test does without the fixture and is not
// skipped for other users.
TEST(CidHookHelp, NamesTheCommandLineAndTheConfiguration) {
  const ProgramRun run = runProgram(TOLVEN_CID, {"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Usage: tolven-cid [--config=FILE] [--] TTY CALLERID"),
            std::string::npos);
  EXPECT_NE(run.out.find("/etc/tolven/cid.conf"), std::string::npos);
}

}  // namespace
