// SPDX-License-Identifier: MIT
// Files a careless sysop, another user of the machine or a bad day leave
// where the door looks: special files and huge files as inputs, links
// planted in a shared log directory, locks held by other programs, two
// doors on one user record, leftovers of a killed door, a huge record under
// a small address space. Every case runs the built door with its caller on
// a socket and checks the exit code, the user record byte for byte, that
// the logs are whole and that the door ended before a deadline.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

// Only bounds the waits: a door that hangs or spins never gets here.
constexpr int doorDeadlineMs = 60000;
constexpr int textTimeoutMs = 20000;

const std::string questionText = " the number you usually call from? ";
const std::string userInfoText = "tatus........ ";
const std::string pauseText = " Press Any Key";
const std::string accessError = "Error accessing file!";
const std::string receivedNumber = "555-123-4567";

// A node where the record's number differs from the received one, so that
// a run reads every input: the caller is asked and answers Yes.
NodeSetup mismatch() {
  NodeSetup setup;
  setup.record.voicePhone = "555-999-0000";
  return setup;
}

std::string withNumberStored(std::string record) {
  putRecordString(record, recordOffset::voicePhone, receivedNumber);
  return record;
}

std::string restricted(std::string record) {
  putRecordString(record, recordOffset::comment,
                  "TOLVEN Changed Users Security From 50 to 10");
  putRecordWord(record, recordOffset::security, 10);
  return record;
}

// A huge sparse file is compared without reading it whole: its first bytes,
// its size, zeros to the end of their block, and no data after that.
std::string sparseDifference(const std::string& path, const std::string& head,
                             off_t size) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "cannot open " + path;
  struct stat info;
  fstat(fd, &info);
  constexpr std::size_t block = 65536;
  const std::size_t blockEnd = (head.size() + block - 1) / block * block;
  std::string first(blockEnd, '\0');
  const ssize_t got = pread(fd, first.data(), first.size(), 0);
  const off_t data = lseek(fd, off_t(blockEnd), SEEK_DATA);
  const int dataError = errno;
  close(fd);
  if (info.st_size != size) {
    return "size " + std::to_string(info.st_size) + " where " +
           std::to_string(size) + " was meant";
  }
  if (got != ssize_t(first.size()) || first.substr(0, head.size()) != head) {
    return "the first bytes: " +
           recordDifference(first.substr(0, head.size()), head);
  }
  if (first.find_first_not_of('\0', head.size()) != std::string::npos) {
    return "bytes other than zero after the first bytes";
  }
  if (data >= 0 || dataError != ENXIO) {
    return "data after the first block (at " + std::to_string(data) + ")";
  }
  return "";
}

// The file at |path| when it is a regular file (a link not followed), else
// an empty text: a FIFO would hold the test in its open.
std::string readRegular(const std::string& path) {
  return fs::is_regular_file(fs::symlink_status(path)) ? readFile(path) : "";
}

struct Node {
  explicit Node(const NodeSetup& nodeSetup) : setup(nodeSetup) {
    layOutNode(directory.path, setup);
    record = readFile(recordPath());
  }
  std::string path(const std::string& name) const {
    return directory.path + "/" + name;
  }
  std::string hostDirectory(std::string dosPath) const {
    for (char& c : dosPath) {
      if (c == '\\') c = '/';
    }
    return dosPath.front() == '/' ? dosPath : path(dosPath);
  }
  std::string recordPath() const {
    return hostDirectory(setup.userFileDirectory) + "/EXITINFO.BBS";
  }
  std::string logPath(const std::string& name) const {
    return hostDirectory(setup.logDirectory) + "/" + name;
  }

  TempDirectory directory;
  NodeSetup setup;
  std::string record;  // as laid out
};

// Records a failure for each torn line of the logs (those that are regular
// files) and for a temporary record file left beside the record.
void expectLeftWhole(const Node& node, const std::string& label) {
  for (const char* log : {"ACTIVITY.LOG", "CALLERS.LOG"}) {
    const std::string path = node.logPath(log);
    EXPECT_EQ(logDefects(readRegular(path)), "") << label << ": " << log;
  }
  std::error_code ignored;
  const fs::path directory = fs::path(node.recordPath()).parent_path();
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    EXPECT_NE(entry.path().filename().string().rfind(".EXITINFO.BBS.", 0), 0u)
        << label << ": a temporary record file is left: " << entry.path();
  }
}

bool hasEnded(const DoorProcess& door) {
  siginfo_t info = {};
  return waitid(P_PID, door.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == door.pid;
}

struct DoorEnd {
  int exitCode = -1;
  bool processLeft = false;
  std::string callerSaw;
  std::string sysopSaw;
};

// True when the sysop's terminal shows "Error accessing file!" at the end.
bool showsAccessError(const DoorEnd& end) {
  TestTerminal terminal;
  terminal.feedUtf8(end.sysopSaw);
  return terminal.screenText().find(accessError) != std::string::npos;
}

// The caller answers Yes at the question and presses Enter at the closing
// pause; |atQuestion| runs just before the answer.
struct Caller {
  bool sysopTerminal = false;
  std::function<void(DoorProcess&)> atQuestion;
  std::function<void(DoorProcess&)> afterStart;
  std::string program = TOLVEN_DOOR;
  std::vector<std::string> arguments;
};

DoorEnd runDoor(const std::string& workDir, const Caller& caller,
                const std::string& label) {
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = workDir;
  launch.link = CallerLink::socket;
  launch.sysopTerminal = caller.sysopTerminal;
  launch.program = caller.program;
  launch.arguments = caller.arguments;
  DoorEnd end;
  if (!launchDoor(door, launch)) return end;
  if (caller.afterStart) caller.afterStart(door);
  bool answered = false, pressed = false;
  // A door that hangs or spins is killed at the deadline by waitForExit.
  for (int waited = 0; waited < doorDeadlineMs && !hasEnded(door);
       waited += 20) {
    collectFor(door, 20);
    if (!answered && door.callerReceived.find(questionText) != std::string::npos) {
      if (caller.atQuestion) caller.atQuestion(door);
      writeCaller(door, "Y");
      answered = true;
    }
    if (!pressed && door.callerReceived.find(pauseText) != std::string::npos) {
      writeCaller(door, "\r");
      pressed = true;
    }
  }
  if (!waitForExit(door, 1000)) {
    ADD_FAILURE() << label << ": the door did not end within "
                  << doorDeadlineMs << " ms";
    return end;
  }
  end.exitCode = door.exitCode;
  end.processLeft = !processGroupGone(door.pid);
  end.callerSaw = door.callerReceived;
  end.sysopSaw = door.sysopReceived;
  return end;
}

// Runs |run| for each case at once, each on a thread of its own.
template <typename Case>
void runAll(const std::vector<Case>& cases,
            const std::function<void(const Case&)>& run) {
  std::vector<std::thread> threads;
  for (const Case& c : cases) threads.emplace_back([&run, &c] { run(c); });
  for (std::thread& thread : threads) thread.join();
}

// The inputs of a run, and what a run does when one is not there.
struct Input {
  const char* name;
  int exitCode;         // the run's end when the file is missing
  bool numberStored;    // the run has stored the number by then
  const char* message;  // what the caller sees of it, or nullptr
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"TOLVE1.CFG", 1, false, nullptr},
      {"DOOR.SYS", 4, false, nullptr},
      {"CALLERID.TXT", 0, false, "nable to find |07CALLERID.TXT"},
      // The record has no message of its own: access denied.
      {"EXITINFO.BBS", 5, false, nullptr},
      {"VIPUSER.LST", 0, false, "VIPUSER.LST"},
      // Both lists are found missing before anything is written.
      {"NUMBERS.BAD", 2, false, "NUMBERS.BAD"},
      {"BADNAMES.LST", 1, false, "BADNAMES.LST"},
      // A missing screen is named, and the run goes on.
      {"CIDNOTOK.ANS", 0, true, "\"CIDNOTOK.ANS\""},
  };
  return all;
}

// Strips pipe codes and the caller's ANSI colours from what the caller saw,
// so that texts can be looked for whole.
std::string plainText(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

std::string messageText(const char* message) {
  std::string text = message;
  const std::string code = "|07";
  if (const std::size_t at = text.find(code); at != std::string::npos) {
    text.erase(at, code.size());
  }
  return text;
}

// ---- Special files as inputs ---------------------------------------------

enum class Kind { directory, fifo, socket, device };

struct KindCase {
  Kind kind;
  const char* name;
};

// Makes the special file |kind| at |path|. False with the reason when it
// cannot be made here.
bool makeSpecial(Kind kind, const std::string& path, std::string& why) {
  std::error_code ignored;
  fs::remove(path, ignored);
  switch (kind) {
    case Kind::directory:
      return fs::create_directory(path);
    case Kind::fifo:
      if (mkfifo(path.c_str(), 0644) == 0) return true;
      why = std::string("mkfifo: ") + std::strerror(errno);
      return false;
    case Kind::socket: {
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) {
        why = "the node's path is too long for a socket";
        return false;
      }
      std::strcpy(address.sun_path, path.c_str());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound =
          bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      if (!bound) why = std::string("bind: ") + std::strerror(errno);
      close(fd);
      return bound;
    }
    case Kind::device:
      // A device node of the test's own (the zero device), so that a door
      // that wrote to it or replaced it changed nothing of the machine's.
      // A user who may not make one gets a link to /dev/zero, which that
      // user cannot replace.
      if (geteuid() != 0) {
        if (symlink("/dev/zero", path.c_str()) == 0) return true;
        why = std::string("symlink: ") + std::strerror(errno);
        return false;
      }
      if (mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) return true;
      why = std::string("mknod as root: ") + std::strerror(errno) +
            " (a link to a device of the machine is not used as root)";
      return false;
  }
  return false;
}

bool stillSpecial(Kind kind, const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  switch (kind) {
    case Kind::directory:
      return S_ISDIR(info.st_mode);
    case Kind::fifo:
      return S_ISFIFO(info.st_mode);
    case Kind::socket:
      return S_ISSOCK(info.st_mode);
    case Kind::device:
      return geteuid() != 0 ? S_ISLNK(info.st_mode) : S_ISCHR(info.st_mode);
  }
  return false;
}

void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.name; }

class SpecialFileAsInput : public ::testing::TestWithParam<KindCase> {};

// A directory, FIFO, socket or device in place of each input is reported as
// a missing file is (the record: access denied), and is left as it was. A
// FIFO with no writer once held the door in its open for good, the zero
// device made it spin; neither took a signal.
TEST_P(SpecialFileAsInput, IsReportedAsMissingAndLeftAsItWas) {
  const KindCase kind = GetParam();
  runAll<Input>(inputs(), [&kind](const Input& input) {
    const std::string label = std::string(kind.name) + " as " + input.name;
    Node node(mismatch());
    std::string why;
    if (!makeSpecial(kind.kind, node.path(input.name), why)) {
      ADD_FAILURE() << label << ": " << why;
      return;
    }
    Caller caller;
    const DoorEnd end = runDoor(node.directory.path, caller, label);
    EXPECT_EQ(end.exitCode, input.exitCode) << label;
    EXPECT_FALSE(end.processLeft) << label;
    if (input.message) {
      EXPECT_NE(plainText(end.callerSaw).find(messageText(input.message)),
                std::string::npos)
          << label << ": the caller never saw " << input.message;
    }
    EXPECT_TRUE(stillSpecial(kind.kind, node.path(input.name))) << label;
    if (std::string(input.name) != "EXITINFO.BBS") {
      EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                                 input.numberStored
                                     ? withNumberStored(node.record)
                                     : node.record),
                "")
          << label;
    }
    expectLeftWhole(node, label);
  });
}

INSTANTIATE_TEST_SUITE_P(
    DoorHostileFiles, SpecialFileAsInput,
    ::testing::Values(KindCase{Kind::directory, "a directory"},
                      KindCase{Kind::fifo, "a FIFO"},
                      KindCase{Kind::socket, "a socket"},
                      KindCase{Kind::device, "a character device"}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
      switch (info.param.kind) {
        case Kind::directory:
          return std::string("Directory");
        case Kind::fifo:
          return std::string("Fifo");
        case Kind::socket:
          return std::string("Socket");
        case Kind::device:
          return std::string("CharacterDevice");
      }
      return std::string("Other");
    });

// ---- Huge inputs -------------------------------------------------------------

// Each input holds what it always holds, then a hole to 1 TiB. Read whole,
// any of them would keep the door busy for minutes; every input is read up
// to its limit only, the record's tail is copied hole by hole, and the run
// is an ordinary one.
TEST(DoorHostileFiles, HugeSparseInputsAreReadOnlyToTheirLimit) {
  constexpr off_t huge = off_t(1) << 40;
  {
    TempDirectory probe;
    const std::string path = probe.path + "/probe";
    writeFile(path, "x");
    if (truncate(path.c_str(), huge) != 0) {
      GTEST_SKIP() << "the temporary directory's file system holds no sparse "
                      "file of 1 TiB: "
                   << std::strerror(errno);
    }
  }
  runAll<Input>(inputs(), [](const Input& input) {
    const std::string label = std::string("a hole to 1 TiB after ") + input.name;
    Node node(mismatch());
    const std::string path = node.path(input.name);
    const std::string content = readFile(path);
    ASSERT_EQ(truncate(path.c_str(), huge), 0) << label;
    Caller caller;
    const DoorEnd end = runDoor(node.directory.path, caller, label);
    EXPECT_EQ(end.exitCode, 0) << label;
    EXPECT_FALSE(end.processLeft) << label;
    if (std::string(input.name) == "EXITINFO.BBS") {
      EXPECT_EQ(sparseDifference(path, withNumberStored(node.record), huge), "")
          << label;
    } else {
      EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                                 withNumberStored(node.record)),
                "")
          << label;
      EXPECT_EQ(sparseDifference(path, content, huge), "") << label;
    }
    const std::vector<std::string> activity =
        logTexts(readFile(node.logPath("ACTIVITY.LOG")));
    EXPECT_FALSE(activity.empty() ||
                 activity.back() != "Normal Program Termination")
        << label << ": the run did not end normally";
    expectLeftWhole(node, label);
  });
}

// ---- Links planted in a shared log directory ---------------------------------

// Runs |plant| as the user nobody, in a child process. False with the
// reason when it cannot.
bool asNobody(const std::function<bool()>& plant, std::string& why) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    why = "there is no user nobody";
    return false;
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
      _exit(2);
    }
    _exit(plant() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "the user nobody could not plant the file";
    return false;
  }
  return true;
}

struct PlantCase {
  const char* name;
  // Plants files in the log directory |logs| as nobody; |victim| is a file
  // of the door's user outside it.
  std::function<bool(const std::string& logs, const std::string& victim)> plant;
  // A log that is no regular file is refused at once, before the run has
  // changed anything: status 5, the file named, no retries.
  int exitCode;
  bool accessError;  // the run ends with "Error accessing file!"
  std::function<std::string(const Node&)> record;
  // ACTIVITY.LOG is a file that is no log: what it held must stay.
  bool foreignActivity = false;
};

TEST(DoorHostileFiles, LinksAndFilesPlantedInASharedLogDirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to plant files as a second user (nobody)";
  }
  const std::string victimText = "the door user's own file\r\nkept\x1a whole";
  const std::string foreignLog = "not a log\r\n\x1a and no cut";
  const std::vector<PlantCase> cases = {
      {"ACTIVITY.LOG linked to a file of the door's user",
       [](const std::string& logs, const std::string& victim) {
         return symlink(victim.c_str(), (logs + "/ACTIVITY.LOG").c_str()) == 0;
       },
       5, false, [](const Node& node) { return node.record; }},
      {"CALLERS.LOG a link to nowhere",
       [](const std::string& logs, const std::string&) {
         return symlink((logs + "/planted").c_str(),
                        (logs + "/CALLERS.LOG").c_str()) == 0;
       },
       5, false, [](const Node& node) { return node.record; }},
      {"ACTIVITY.LOG a FIFO",
       [](const std::string& logs, const std::string&) {
         return mkfifo((logs + "/ACTIVITY.LOG").c_str(), 0666) == 0;
       },
       5, false, [](const Node& node) { return node.record; }},
      {"ACTIVITY.LOG another user's file that is no log",
       [foreignLog](const std::string& logs, const std::string&) {
         const std::string path = logs + "/ACTIVITY.LOG";
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         const bool written =
             fd >= 0 && write(fd, foreignLog.data(), foreignLog.size()) ==
                            ssize_t(foreignLog.size());
         if (fd >= 0) close(fd);
         return written && chmod(path.c_str(), 0666) == 0;
       },
       0, false, [](const Node& node) { return withNumberStored(node.record); },
       true},
  };
  // Every node is laid out and planted before any thread runs: the child
  // that plants as nobody is forked from a process of one thread.
  struct Planted {
    const PlantCase* plantCase;
    std::unique_ptr<Node> node;
    std::string victim;
    std::string activityBefore;
  };
  std::vector<Planted> planted;
  for (const PlantCase& c : cases) {
    NodeSetup setup = mismatch();
    setup.logDirectory = "logs\\";
    auto node = std::make_unique<Node>(setup);
    const std::string logs = node->path("logs");
    // Writable by every user, without the sticky bit that would have the
    // kernel refuse to follow another user's link.
    ASSERT_EQ(chmod(logs.c_str(), 0777), 0);
    ASSERT_EQ(chmod(node->directory.path.c_str(), 0755), 0);
    const std::string victim = node->path("victim.txt");
    writeFile(victim, victimText);
    std::string why;
    ASSERT_TRUE(asNobody([&] { return c.plant(logs, victim); }, why))
        << c.name << ": " << why;
    const std::string before = readRegular(node->logPath("ACTIVITY.LOG"));
    planted.push_back({&c, std::move(node), victim, before});
  }
  runAll<Planted>(planted, [&](const Planted& p) {
    const PlantCase& c = *p.plantCase;
    const Node& node = *p.node;
    Caller caller;
    caller.sysopTerminal = true;
    const DoorEnd end = runDoor(node.directory.path, caller, c.name);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_FALSE(end.processLeft) << c.name;
    EXPECT_EQ(showsAccessError(end), c.accessError) << c.name;
    EXPECT_EQ(readFile(p.victim), victimText) << c.name;
    EXPECT_FALSE(pathExists(node.path("logs/planted"))) << c.name;
    EXPECT_EQ(recordDifference(readFile(node.recordPath()), c.record(node)), "")
        << c.name;
    const std::string after = readRegular(node.logPath("ACTIVITY.LOG"));
    if (c.foreignActivity) {
      // Appended to after its end mark, nothing of it cut, and what the
      // door wrote is whole.
      EXPECT_EQ(after.substr(0, p.activityBefore.size()), p.activityBefore)
          << c.name;
      EXPECT_EQ(logDefects("\r\n" + after.substr(p.activityBefore.size()) ), "")
          << c.name;
      EXPECT_EQ(logTexts(after).back(), "Normal Program Termination")
          << c.name;
      EXPECT_EQ(logDefects(readFile(node.logPath("CALLERS.LOG"))), "")
          << c.name;
    } else {
      expectLeftWhole(node, c.name);
    }
  });
}

// ---- Locks held elsewhere ----------------------------------------------------

// The test process holds the lock on its own open file, which no open of
// the door shares: to the door it is another program's.
struct HeldLock {
  ~HeldLock() { release(); }
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool flockLog(const std::string& path) {
    fd = open(path.c_str(), O_RDWR);
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  }
  bool fcntlRecord(const std::string& path) {
    fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
  }
  void release() {
    const int held = fd.exchange(-1);
    if (held >= 0) close(held);
  }
  std::atomic<int> fd{-1};
};

struct LockCase {
  const char* name;
  bool onRecord;          // else on ACTIVITY.LOG
  bool releaseAtWrite;    // held from the question until the record write
  bool terminate;         // SIGTERM while the door waits
  int exitCode;
  bool accessError;
  std::function<std::string(const Node&)> record;
};

TEST(DoorHostileFiles, LocksHeldByAnotherProgram) {
  const auto asLaidOut = [](const Node& node) { return node.record; };
  const std::vector<LockCase> cases = {
      {"a flock on ACTIVITY.LOG held throughout", false, false, false, 0, true,
       asLaidOut},
      {"a flock on ACTIVITY.LOG, and SIGTERM while the door waits", false,
       false, true, 128 + SIGTERM, false, asLaidOut},
      {"an fcntl lock on EXITINFO.BBS held throughout", true, false, false, 0,
       true, asLaidOut},
      {"an fcntl lock on EXITINFO.BBS from the question until the write", true,
       true, false, 0, false,
       [](const Node& node) { return withNumberStored(node.record); }},
  };
  runAll<LockCase>(cases, [](const LockCase& c) {
    Node node(mismatch());
    if (!c.onRecord) writeFile(node.logPath("ACTIVITY.LOG"), "");
    const std::string activityBefore = readFile(node.logPath("ACTIVITY.LOG"));
    HeldLock lock;
    Caller caller;
    caller.sysopTerminal = true;
    if (!c.releaseAtWrite) {
      ASSERT_TRUE(c.onRecord ? lock.fcntlRecord(node.recordPath())
                             : lock.flockLog(node.logPath("ACTIVITY.LOG")))
          << c.name << ": " << std::strerror(errno);
    } else {
      caller.atQuestion = [&](DoorProcess&) {
        ASSERT_TRUE(lock.fcntlRecord(node.recordPath())) << c.name;
      };
    }
    if (c.terminate) {
      // The status line is drawn just before the first log entry.
      caller.afterStart = [&](DoorProcess& door) {
        EXPECT_TRUE(waitForSysop(door, "John Smith", textTimeoutMs)) << c.name;
        signalDoor(door, SIGTERM);
      };
    }
    if (c.releaseAtWrite) {
      // The entry is written just before the record: the door is at its
      // write, and waits for the lock, when it is given up.
      std::thread releaser([&] {
        // Every change in the log's directory wakes the wait; the deadline
        // only bounds it.
        const int changes = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(changes, node.logPath("").c_str(),
                          IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(textTimeoutMs);
        while (readFile(node.logPath("ACTIVITY.LOG"))
                   .find("User Updated their Voice Number") ==
               std::string::npos) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) break;
          pollfd changed = {changes, POLLIN, 0};
          if (poll(&changed, 1, int(left.count())) > 0) {
            char events[4096];
            if (read(changes, events, sizeof events) < 0) break;
          }
        }
        close(changes);
        lock.release();
      });
      const DoorEnd end = runDoor(node.directory.path, caller, c.name);
      releaser.join();
      EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
      EXPECT_FALSE(end.processLeft) << c.name;
      EXPECT_FALSE(showsAccessError(end)) << c.name;
      EXPECT_EQ(recordDifference(readFile(node.recordPath()), c.record(node)),
                "")
          << c.name;
      expectLeftWhole(node, c.name);
      return;
    }
    const DoorEnd end = runDoor(node.directory.path, caller, c.name);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_FALSE(end.processLeft) << c.name;
    EXPECT_EQ(showsAccessError(end), c.accessError)
        << c.name;
    EXPECT_EQ(recordDifference(readFile(node.recordPath()), c.record(node)), "")
        << c.name;
    if (!c.onRecord) {
      EXPECT_EQ(readFile(node.logPath("ACTIVITY.LOG")), activityBefore)
          << c.name;
    }
    expectLeftWhole(node, c.name);
  });
}

// ---- Two doors on one record -------------------------------------------------

// The same caller on two nodes at once, both asked: on one node the caller
// answers No (restrict), on the other Yes (store the number). Each write
// reads the record again under its lock, so the record ends with both
// changes whatever the order.
TEST(DoorHostileFiles, TwoDoorsOnOneRecordKeepBothChanges) {
  enum class Order { restrictFirst, confirmFirst, atOnce };
  struct TwoDoorCase {
    const char* name;
    Order order;
  };
  const std::vector<TwoDoorCase> cases = {
      {"No on one node, then Yes on the other", Order::restrictFirst},
      {"Yes on one node, then No on the other", Order::confirmFirst},
      {"No and Yes at once", Order::atOnce},
  };
  runAll<TwoDoorCase>(cases, [](const TwoDoorCase& c) {
    TempDirectory root;
    const std::string users = root.path + "/users";
    const std::string logs = root.path + "/logs";
    std::vector<std::unique_ptr<Node>> nodes;
    for (int n = 1; n <= 2; ++n) {
      NodeSetup setup = mismatch();
      setup.userFileDirectory = users;
      setup.logDirectory = logs;
      nodes.push_back(std::make_unique<Node>(setup));
    }
    const std::string original = nodes[0]->record;
    DoorProcess doors[2];
    for (int n = 0; n < 2; ++n) {
      DoorLaunch launch;
      launch.workDir = nodes[n]->directory.path;
      launch.link = CallerLink::socket;
      ASSERT_TRUE(launchDoor(doors[n], launch)) << c.name;
    }
    for (DoorProcess& door : doors) {
      ASSERT_TRUE(waitForCaller(door, questionText, textTimeoutMs)) << c.name;
    }
    DoorProcess& restricting = doors[0];
    DoorProcess& confirming = doors[1];
    switch (c.order) {
      case Order::restrictFirst:
        writeCaller(restricting, "N");
        // The information screen follows the write.
        EXPECT_TRUE(waitForCaller(restricting, userInfoText, textTimeoutMs));
        writeCaller(confirming, "Y");
        break;
      case Order::confirmFirst:
        writeCaller(confirming, "Y");
        EXPECT_TRUE(waitForCaller(confirming, userInfoText, textTimeoutMs));
        writeCaller(restricting, "N");
        break;
      case Order::atOnce:
        writeCaller(restricting, "N");
        writeCaller(confirming, "Y");
        break;
    }
    for (DoorProcess& door : doors) {
      EXPECT_TRUE(waitForCaller(door, pauseText, textTimeoutMs)) << c.name;
      writeCaller(door, "\r");
    }
    for (DoorProcess& door : doors) {
      ASSERT_TRUE(waitForExit(door, doorDeadlineMs)) << c.name;
      EXPECT_EQ(door.exitCode, 0) << c.name;
      EXPECT_TRUE(processGroupGone(door.pid)) << c.name;
    }
    EXPECT_EQ(recordDifference(readFile(users + "/EXITINFO.BBS"),
                               restricted(withNumberStored(original))),
              "")
        << c.name;
    expectLeftWhole(*nodes[0], c.name);
  });
}

// ---- A huge record in a small address space -----------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif
#else
constexpr bool addressSanitized = false;
#endif

// The door's whole address space at the question is under 6 MiB; its own
// memory target is 8 MiB. The limit leaves that much beyond its libraries.
constexpr int addressSpaceLimitKb = 12 * 1024;

// A sparse record of 2 GiB (2363 bytes of record, then a hole): read
// whole, it once took 4.2 GB and was written back dense, and under a limit
// the run aborted after logging the update. Now its first 2363 bytes are
// read, the rest copied hole by hole, under an address space of 12 MiB.
TEST(DoorHostileFiles, SparseTwoGigabyteRecordUnderATwelveMegabyteAddressSpace) {
  if (addressSanitized) {
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at "
                    "start, so no door of this build runs under a limit of "
                 << addressSpaceLimitKb / 1024 << " MiB";
  }
  constexpr off_t size = off_t(2) << 30;
  Node node(mismatch());
  ASSERT_EQ(truncate(node.recordPath().c_str(), size), 0)
      << std::strerror(errno);
  Caller caller;
  // The shell sets the limit and becomes the door; the link option the
  // harness adds arrives as "$@".
  caller.program = "/bin/sh";
  caller.arguments = {"-c",
                      "ulimit -v " + std::to_string(addressSpaceLimitKb) +
                          " && exec \"$0\" \"$@\"",
                      TOLVEN_DOOR};
  const DoorEnd end = runDoor(node.directory.path, caller, "2 GiB record");
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(end.processLeft);
  EXPECT_EQ(sparseDifference(node.recordPath(), withNumberStored(node.record),
                             size),
            "");
  struct stat info;
  ASSERT_EQ(stat(node.recordPath().c_str(), &info), 0);
  EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the record was written dense";
  const std::vector<std::string> activity =
      logTexts(readFile(node.logPath("ACTIVITY.LOG")));
  ASSERT_FALSE(activity.empty());
  EXPECT_EQ(activity.back(), "Normal Program Termination");
  expectLeftWhole(node, "2 GiB record");
}

// ---- Leftovers of a killed door -----------------------------------------------

void setAge(const std::string& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A door killed between making its temporary record file and renaming it
// leaves the file. The next write removes those older than a minute, and
// nothing else: a younger one may be another door's at work, and other
// names are not the door's.
TEST(DoorHostileFiles, LeftoversOfAKilledDoorAreRemovedByTheNextWrite) {
  struct Planted {
    const char* name;
    bool directory;
    int ageSeconds;
    bool removed;
  };
  const std::vector<Planted> planted = {
      {".EXITINFO.BBS.a1B2c3", false, 120, true},
      {".EXITINFO.BBS.Z9y8X7", false, 3600 * 24, true},
      {".EXITINFO.BBS.q1w2e3", false, 10, false},
      {".EXITINFO.BBS.backup", false, 120, true},
      {".EXITINFO.BBS.kept-by-sysop", false, 120, false},
      {".EXITINFO.BBS.d1r2e3", true, 120, false},
      {".CALLERS.LOG.a1b2c3", false, 120, false},
  };
  Node node(mismatch());
  for (const Planted& p : planted) {
    const std::string path = node.path(p.name);
    if (p.directory) {
      fs::create_directory(path);
    } else {
      writeFile(path, "part of a record");
    }
    setAge(path, p.ageSeconds);
  }
  Caller caller;
  const DoorEnd end = runDoor(node.directory.path, caller, "leftovers");
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(end.processLeft);
  EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                             withNumberStored(node.record)),
            "");
  for (const Planted& p : planted) {
    EXPECT_EQ(pathExists(node.path(p.name)), !p.removed) << p.name;
  }
  for (const char* log : {"ACTIVITY.LOG", "CALLERS.LOG"}) {
    EXPECT_EQ(logDefects(readFile(node.logPath(log))), "") << log;
  }
}

}  // namespace
