// SPDX-License-Identifier: MIT
// Faults around the built door: full and read-only disks, odd user records,
// a caller who hangs up or floods the line, signals. Every case checks the
// exit code, that EXITINFO.BBS is as it was or as the run meant to leave it,
// that no log line is torn and that nothing of the door is left running.
// Cases of one kind run at once, each door in a node directory of its own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int doorTimeoutMs = 60000;
constexpr int textTimeoutMs = 20000;

// What the caller sees just before each wait of a run.
const std::string headerText = "nformation.. ";  // the header box, 2 s
const std::string questionText = " the number you usually call from? ";
const std::string userInfoText = "tatus........ ";  // the information, 1 s
const std::string pauseText = " Press Any Key";

// The number the default caller-ID line gives, as the run shapes it.
const std::string receivedNumber = "555-123-4567";

// Waits until the door has ended the caller's line (it hung up).
bool waitForLineEnd(DoorProcess& door) {
  for (int waited = 0; waited < textTimeoutMs; waited += 20) {
    if (door.callerReadFd < 0) return true;
    collectFor(door, 20);
  }
  return false;
}

// The end of a log, for the message of a failed comparison.
std::string tailOf(const std::string& log) {
  return log.size() > 120 ? log.substr(log.size() - 120) : log;
}

// True when the door has ended; it is left for waitForExit to reap.
bool hasEnded(const DoorProcess& door) {
  siginfo_t info = {};
  return waitid(P_PID, door.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == door.pid;
}

// A node directory with its setup laid out, and the record as written.
struct Node {
  explicit Node(const NodeSetup& nodeSetup,
                const std::function<void(Node&)>& beforeLayOut = {})
      : setup(nodeSetup) {
    if (beforeLayOut) beforeLayOut(*this);
    layOutNode(directory.path, setup);
    record = readFile(recordPath());
  }
  std::string path(const std::string& name) const {
    return directory.path + "/" + name;
  }
  std::string recordDirectory() const {
    std::string dosPath = setup.userFileDirectory;
    for (char& c : dosPath) {
      if (c == '\\') c = '/';
    }
    return path(dosPath);
  }
  std::string recordPath() const { return recordDirectory() + "/EXITINFO.BBS"; }
  std::string logPath(const std::string& name) const {
    std::string dosPath = setup.logDirectory;
    for (char& c : dosPath) {
      if (c == '\\') c = '/';
    }
    return path(dosPath) + "/" + name;
  }

  TempDirectory directory;
  NodeSetup setup;
  std::string record;
  // Mounts over the node's directories, taken away before the directory.
  std::vector<std::unique_ptr<TestMount>> mounts;
};

// The record after the caller confirmed the received number.
std::string withNumberStored(std::string record) {
  putRecordString(record, recordOffset::voicePhone, receivedNumber);
  return record;
}

// The record after the caller's level of 50 was restricted to 10.
std::string restricted(std::string record) {
  putRecordString(record, recordOffset::comment,
                  "TOLVEN Changed Users Security From 50 to 10");
  putRecordWord(record, recordOffset::security, 10);
  return record;
}

// A node where the record's number differs from the received one.
NodeSetup mismatch() {
  NodeSetup setup;
  setup.record.voicePhone = "555-999-0000";
  return setup;
}

// Records a failure for every log line that is torn, and for a temporary
// record file left beside EXITINFO.BBS.
void expectLeftWhole(const Node& node, const std::string& label) {
  for (const char* log : {"ACTIVITY.LOG", "CALLERS.LOG"}) {
    EXPECT_EQ(logDefects(readFile(node.logPath(log))), "")
        << label << ": " << log;
  }
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(node.recordDirectory(), ignored)) {
    EXPECT_NE(entry.path().filename().string().rfind(".EXITINFO", 0), 0u)
        << label << ": a temporary record file is left: " << entry.path();
  }
}

enum class Fault {
  none,
  hangUp,
  hangUpSignal,
  terminate,
  interrupt,
  interruptThenHangUp,  // SIGINT, and SIGHUP right after it
};

// What the caller does: answers, then the fault once |faultText| has
// arrived (an empty text: once the door has hung up).
struct Script {
  struct Answer {
    std::string text;
    int count;
    std::string keys;
  };
  std::vector<Answer> answers;
  std::string faultText;
  Fault fault = Fault::none;
  bool sysopTerminal = false;
};

struct DoorEnd {
  int exitCode = -1;
  bool processLeft = false;
  std::string terminalDefects;
};

// Runs the door of |node| with its caller on a socket, playing |script|.
DoorEnd runDoor(const Node& node, const Script& script,
                const std::string& label) {
  DoorProcess door;
  DoorEnd end;
  if (!launchDoor(door, {.workDir = node.directory.path,
                         .link = CallerLink::socket,
                         .sysopTerminal = script.sysopTerminal}))
    return end;

  for (const Script::Answer& answer : script.answers) {
    EXPECT_TRUE(waitForCount(door, answer.text, answer.count, textTimeoutMs))
        << label << ": never saw \"" << answer.text << "\"";
    writeCaller(door, answer.keys);
  }
  if (script.fault != Fault::none) {
    const bool reached =
        script.faultText.empty()
            ? waitForLineEnd(door)
            : waitForCount(door, script.faultText, 1, textTimeoutMs);
    EXPECT_TRUE(reached) << label << ": never reached \"" << script.faultText
                         << "\"";
    switch (script.fault) {
      case Fault::none:
        break;
      case Fault::hangUp:
        closeCaller(door);
        break;
      case Fault::hangUpSignal:
        signalDoor(door, SIGHUP);
        break;
      case Fault::terminate:
        signalDoor(door, SIGTERM);
        break;
      case Fault::interrupt:
        signalDoor(door, SIGINT);
        break;
      case Fault::interruptThenHangUp:
        signalDoor(door, SIGINT);
        signalDoor(door, SIGHUP);
        break;
    }
  }
  if (!waitForExit(door, doorTimeoutMs)) return end;
  end.exitCode = door.exitCode;
  end.processLeft = !processGroupGone(door.pid);
  if (script.sysopTerminal) {
    end.terminalDefects = terminalModeDefects(door.sysopSlaveFd);
  }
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

// ---- Disks --------------------------------------------------------------

struct DiskCase {
  const char* name;
  std::function<NodeSetup()> setup;
  // Mounts and fills what the case needs, before the node is laid out
  // (prepare) and after (finish). False with a reason to skip.
  std::function<bool(Node&, std::string&)> prepare;
  std::function<bool(Node&, std::string&)> finish;
  std::vector<Script::Answer> answers;
  int exitCode;
  std::function<std::string(const Node&)> record;  // as the run leaves it
  // The activity log as the run must leave it; none to check only that it
  // is whole.
  std::function<std::string(const Node&)> activity;
};

bool mountTmpfs(Node& node, const std::string& directory, std::string& why) {
  node.mounts.push_back(std::make_unique<TestMount>());
  return node.mounts.back()->tmpfs(node.path(directory), 256, why);
}

// An existing log that ends 30 bytes short of a page of the tmpfs, so that
// the next entry only partly fits once the disk is full.
std::string logEndingShortOfPage() {
  std::string log = "\xF9-" + std::string(70, '\xC4') + "-\xF9\r\n" +
                    "  TOLVEN Activity Log Created on 12-20-99\r\n" + "\xF9-" +
                    std::string(70, '\xC4') + "-\xF9\r\n\r\n";
  const std::string stamp = "> 12-20-99 10:00:00 TOL116  ";
  std::string entry = stamp + "An earlier entry of a caller";
  entry.resize(58, '.');
  entry += "\r\n";
  const std::size_t size = 4096 - 30;
  while (log.size() + 2 * entry.size() < size) log += entry;
  const std::size_t left = size - log.size() - stamp.size() - 2;
  log += stamp + std::string(left, 'x') + "\r\n";
  return log;
}

TEST(DoorFaults, FullAndReadOnlyDisksEndTheRunWithRecordAndLogsWhole) {
  std::string why;
  if (!ownMountNamespace(why)) GTEST_SKIP() << why;
  const auto asLaidOut = [](const Node& node) { return node.record; };
  const auto fill = [](const std::string& directory) {
    return [directory](Node& node, std::string&) {
      fillFileSystem(node.path(directory));
      return true;
    };
  };
  // The run ends when it writes the confirmed number.
  const std::vector<Script::Answer> answerYes = {{questionText, 1, "Y"}};
  const std::vector<DiskCase> cases = {
      {"the record's disk is full when the confirmed number is written",
       [] {
         NodeSetup setup = mismatch();
         setup.userFileDirectory = "users\\";
         return setup;
       },
       [](Node& node, std::string& why) { return mountTmpfs(node, "users", why); },
       fill("users"), answerYes, 101, asLaidOut, {}},
      {"the log's disk is full when a new log is started",
       [] {
         NodeSetup setup;
         setup.logDirectory = "logs\\";
         return setup;
       },
       [](Node& node, std::string& why) {
         if (!mountTmpfs(node, "logs", why)) return false;
         fillFileSystem(node.path("logs"));
         return true;
       },
       {}, {}, 101, asLaidOut, {}},
      {"the log's disk fills up in the middle of an entry",
       [] {
         NodeSetup setup;
         setup.logDirectory = "logs\\";
         return setup;
       },
       [](Node& node, std::string& why) {
         if (!mountTmpfs(node, "logs", why)) return false;
         writeFile(node.path("logs/ACTIVITY.LOG"), logEndingShortOfPage());
         fillFileSystem(node.path("logs"));
         return true;
       },
       {}, {}, 101, asLaidOut,
       [](const Node&) { return logEndingShortOfPage(); }},
      {"the log directory is read-only and holds no log yet",
       [] {
         NodeSetup setup;
         setup.logDirectory = "logs\\";
         return setup;
       },
       {},
       [](Node& node, std::string& why) {
         node.mounts.push_back(std::make_unique<TestMount>());
         return node.mounts.back()->readOnly(node.path("logs"), why);
       },
       {}, 5, asLaidOut, {}},
      {"the log directory is read-only and holds the log",
       [] {
         NodeSetup setup;
         setup.logDirectory = "logs\\";
         return setup;
       },
       {},
       [](Node& node, std::string& why) {
         writeFile(node.path("logs/ACTIVITY.LOG"), logEndingShortOfPage());
         node.mounts.push_back(std::make_unique<TestMount>());
         return node.mounts.back()->readOnly(node.path("logs"), why);
       },
       // A log that may not be written is no lock to wait out: the run
       // ends at once, before it has changed anything.
       {}, 5, asLaidOut,
       [](const Node&) { return logEndingShortOfPage(); }},
  };
  runAll<DiskCase>(cases, [](const DiskCase& c) {
    std::string why;
    bool ready = true;
    Node node(c.setup(), [&](Node& n) {
      if (c.prepare) ready = c.prepare(n, why);
    });
    if (ready && c.finish) ready = c.finish(node, why);
    if (!ready) {
      ADD_FAILURE() << c.name << ": " << why;
      return;
    }
    Script script;
    script.answers = c.answers;
    const DoorEnd end = runDoor(node, script, c.name);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_FALSE(end.processLeft) << c.name;
    EXPECT_EQ(recordDifference(readFile(node.recordPath()), c.record(node)),
              "")
        << c.name;
    if (c.activity) {
      const std::string log = readFile(node.logPath("ACTIVITY.LOG"));
      EXPECT_TRUE(log == c.activity(node))
          << c.name << ": the activity log changed; it ends \"" << tailOf(log)
          << "\"";
    }
    expectLeftWhole(node, c.name);
  });
}

// ---- User records ----------------------------------------------------------

TEST(DoorFaults, UserRecordsOfOtherSizesAndAMissingDirectory) {
  struct RecordCase {
    const char* name;
    std::function<void(NodeSetup&)> arrange;
    bool removeRecordDirectory;
    int exitCode;
    std::function<std::string(const std::string&)> record;
  };
  const auto unchanged = [](const std::string& record) { return record; };
  const std::string image = userRecordImage(mismatch().record);
  const std::vector<RecordCase> cases = {
      {"an empty record", [](NodeSetup& s) { s.recordBytes = ""; }, false, 100,
       unchanged},
      {"a record one byte short",
       [&](NodeSetup& s) { s.recordBytes = image.substr(0, 2362); }, false, 100,
       unchanged},
      {"a record of 5000 bytes keeps the bytes after the first 2363",
       [&](NodeSetup& s) {
         std::string bytes = image;
         for (std::size_t i = bytes.size(); i < 5000; ++i) {
           bytes += char('A' + i % 26);
         }
         s.recordBytes = bytes;
       },
       false, 0,
       [](const std::string& record) {
         return withNumberStored(record.substr(0, 2363)) + record.substr(2363);
       }},
      {"the record's directory is missing",
       [](NodeSetup& s) { s.userFileDirectory = "NOSUCH\\"; }, true, 3,
       unchanged},
  };
  runAll<RecordCase>(cases, [](const RecordCase& c) {
    NodeSetup setup = mismatch();
    c.arrange(setup);
    Node node(setup);
    if (c.removeRecordDirectory) {
      std::filesystem::remove_all(node.recordDirectory());
    }
    Script script;
    if (c.exitCode == 0) {
      script.answers = {{questionText, 1, "Y"}, {pauseText, 1, "\r"}};
    }
    const DoorEnd end = runDoor(node, script, c.name);
    EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
    EXPECT_FALSE(end.processLeft) << c.name;
    if (!c.removeRecordDirectory) {
      EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                                 c.record(node.record)),
                "")
          << c.name;
    } else {
      EXPECT_FALSE(pathExists(node.recordDirectory())) << c.name;
    }
    expectLeftWhole(node, c.name);
  });
}

// ---- Hang-ups and signals at every wait ------------------------------------

// A place where the run waits for a key or sleeps, and how a run gets there.
struct WaitPlace {
  const char* name;
  std::function<void(NodeSetup&)> arrange;
  std::vector<Script::Answer> answers;
  std::string text;  // what the caller sees last before the wait
  // The exit code when the caller is gone from here on: 10 when a key wait
  // follows, 0 when the run only hangs up itself.
  int hangUpExitCode;
  // The record as the run leaves it from this place on.
  std::function<std::string(const std::string&)> record;
};

std::vector<WaitPlace> waitPlaces() {
  const auto asItWas = [](const std::string& record) { return record; };
  const auto mismatchNode = [](NodeSetup& s) { s = mismatch(); };
  const std::vector<Script::Answer> yes = {{questionText, 1, "Y"}};
  return {
      {"the header box's pause", mismatchNode, {}, headerText, 10, asItWas},
      {"the yes/no bar", mismatchNode, {}, questionText, 10, asItWas},
      {"the user information's pause", mismatchNode, yes, userInfoText, 10,
       withNumberStored},
      {"the closing key wait", mismatchNode, yes, pauseText, 10,
       withNumberStored},
      {"the key wait after a private number",
       [](NodeSetup& s) {
         s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
       },
       {}, pauseText, 10, asItWas},
      {"the pause after the run hung up",
       [](NodeSetup& s) {
         s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
       },
       {{pauseText, 1, "\r"}}, "", 0, asItWas},
      {"the pause after no number came",
       [](NodeSetup& s) {
         s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 12";
       },
       {}, noCallerIdScreenText, 10, asItWas},
      {"the pause after a bad number",
       [](NodeSetup& s) { s.badNumbers = "5551234567\r\n"; }, {},
       badNumberScreenText, 0, asItWas},
      {"the pause after a bad name",
       [](NodeSetup& s) {
         s.record.handle = "TROUBLE";
         s.badNames = "TROUBLE\r\n";
       },
       {}, badNameScreenText, 10, restricted},
  };
}

struct FaultCase {
  WaitPlace place;
  Fault fault;
  const char* faultName;
  int exitCode;
};

void runFaultCases(const std::vector<FaultCase>& cases, bool sysopTerminal) {
  runAll<FaultCase>(cases, [sysopTerminal](const FaultCase& c) {
    const std::string label = std::string(c.faultName) + " at " + c.place.name;
    NodeSetup setup;
    c.place.arrange(setup);
    Node node(setup);
    Script script;
    script.answers = c.place.answers;
    script.faultText = c.place.text;
    script.fault = c.fault;
    script.sysopTerminal = sysopTerminal;
    const DoorEnd end = runDoor(node, script, label);
    EXPECT_EQ(end.exitCode, c.exitCode) << label;
    EXPECT_FALSE(end.processLeft) << label;
    EXPECT_EQ(end.terminalDefects, "") << label;
    EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                               c.place.record(node.record)),
              "")
        << label;
    expectLeftWhole(node, label);
  });
}

TEST(DoorFaults, CallerHangingUpAtEveryWait) {
  std::vector<FaultCase> cases;
  for (const WaitPlace& place : waitPlaces()) {
    cases.push_back({place, Fault::hangUp, "hang-up", place.hangUpExitCode});
  }
  runFaultCases(cases, false);
}

// With the sysop's terminal on a pty, whose mode must be back at the end.
TEST(DoorFaults, HangUpTerminateAndInterruptSignalsAtEveryWait) {
  std::vector<FaultCase> cases;
  for (const WaitPlace& place : waitPlaces()) {
    cases.push_back({place, Fault::hangUpSignal, "SIGHUP", place.hangUpExitCode});
    cases.push_back({place, Fault::terminate, "SIGTERM", 128 + SIGTERM});
    cases.push_back({place, Fault::interrupt, "SIGINT", 128 + SIGINT});
    // Whatever the door is doing when the two land, the interrupt wins.
    cases.push_back({place, Fault::interruptThenHangUp, "SIGINT and SIGHUP",
                     128 + SIGINT});
  }
  runFaultCases(cases, true);
}

// ---- A flood at the yes/no bar ---------------------------------------------

// 1 MB from a caller's client: random bytes, telnet negotiations and
// subnegotiations, doubled 255s. With |answering| false no byte of it
// answers the bar (no Y, N, CR or byte 255 outside a command).
std::string flood(bool answering, uint32_t seed) {
  std::mt19937 random(seed);
  const auto byte = [&] { return static_cast<char>(random() & 0xFF); };
  const auto dataByte = [&] {
    for (;;) {
      const char c = byte();
      const std::string stops("YyNn\r\xFF", 6);
      if (answering || stops.find(c) == std::string::npos) return c;
    }
  };
  std::string bytes;
  while (bytes.size() < 1000000) {
    switch (random() % 16) {
      case 0:  // WILL, WONT, DO or DONT and an option
        bytes += '\xFF';
        bytes += static_cast<char>(251 + random() % 4);
        bytes += byte();
        break;
      case 1: {  // a subnegotiation, a 255 inside it doubled
        bytes += "\xFF\xFA";
        for (int i = random() % 12; i > 0; --i) {
          const char c = byte();
          bytes += c;
          if (c == '\xFF') bytes += c;
        }
        bytes += "\xFF\xF0";
        break;
      }
      case 2:  // NOP, AYT, a doubled 255
        bytes += '\xFF';
        bytes += "\xF1\xF6\xFF"[random() % 3];
        break;
      default:
        bytes += answering ? byte() : dataByte();
        break;
    }
  }
  return bytes;
}

TEST(DoorFaults, FloodOfRandomBytesAndTelnetCommandsAtTheYesNoBar) {
  // The door may hang up while the flood is still being written.
  signal(SIGPIPE, SIG_IGN);
  struct FloodCase {
    const char* name;
    bool answering;
  };
  const std::vector<FloodCase> cases = {
      {"a flood that never answers, then Y", false},
      {"a flood of any bytes", true},
  };
  runAll<FloodCase>(cases, [](const FloodCase& c) {
    Node node(mismatch());
    DoorProcess door;
    ASSERT_TRUE(launchDoor(
        door, {.workDir = node.directory.path, .link = CallerLink::socket}));
    ASSERT_TRUE(waitForCount(door, questionText, 1, textTimeoutMs)) << c.name;
    const std::string bytes = flood(c.answering, c.answering ? 2 : 1);
    for (std::size_t at = 0; at < bytes.size() && !hasEnded(door);
         at += 65536) {
      if (!writeCaller(door, std::string_view(bytes).substr(at, 65536))) break;
    }
    if (!c.answering) {
      writeCaller(door, "Y");
    }
    // A subnegotiation left open takes whatever follows; CR answers both
    // the bar and the closing key wait.
    for (int tries = 0; tries < 300 && !hasEnded(door); ++tries) {
      writeCaller(door, "\xFF\xF0\r");
      collectFor(door, 100);
    }
    ASSERT_TRUE(waitForExit(door, doorTimeoutMs)) << c.name;
    EXPECT_EQ(door.exitCode, 0) << c.name;
    EXPECT_TRUE(processGroupGone(door.pid)) << c.name;

    const std::vector<std::string> activity =
        logTexts(readFile(node.path("ACTIVITY.LOG")));
    const bool updated =
        std::find(activity.begin(), activity.end(),
                  "User Updated their Voice Number") != activity.end();
    if (!c.answering) {
      EXPECT_TRUE(updated) << c.name;
    }
    EXPECT_EQ(recordDifference(readFile(node.recordPath()),
                               updated ? withNumberStored(node.record)
                                       : restricted(node.record)),
              "")
        << c.name;
    expectLeftWhole(node, c.name);
  });
}

}  // namespace
