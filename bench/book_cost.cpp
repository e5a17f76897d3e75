// SPDX-License-Identifier: MIT
// What the caller-ID book costs the door, against the same run on
// EXITINFO.BBS (the baseline) in the same run of this program.
//
// 1. One call with a new number, confirmed: the wall time from the start
//    to the question (the book opened, the user found or added), the door's
//    CPU time and peak resident memory (VmHWM) at the closing pause, and the
//    wall time from the answer to the pause (the number stored) and from the
//    last key to the end (the call's outcome stored), each less the door's
//    fixed pauses. Medians of several calls each: on
//    EXITINFO.BBS, on a new book (made by the call) and on a book that
//    holds 10000 users and 100000 calls.
// 2. 256 doors started at once, each with its own user and a new number
//    that the caller confirms: on one shared book (new in each round), and
//    each on its own EXITINFO.BBS; three rounds of each, in turn. For every run the time the door spends in the steps that
//    use the book (start to the question, answer to the pause, last key to
//    the end, less the door's own fixed pauses, which both runs share); the
//    median and the worst, and the book's wait as their excess over the
//    EXITINFO.BBS runs.
//
// Usage: book_cost [calls]    (calls per case in part 1, default 7)

#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

const std::string questionText = " the number you usually call from? ";
const std::string pauseText = " Press Any Key";

// The door's fixed pauses on the way of one confirmed call: the header box
// (2 s) before the question, the user information (1 s) before the pause.
constexpr double headerPauseMs = 2000;
constexpr double userInfoPauseMs = 1000;

// The CPU time of |pid| so far, in milliseconds (the scheduler's own
// count, in nanoseconds, of its main thread).
double cpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  stat >> ns;
  return double(ns) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// A node whose caller confirms a new number: user |user|, number
// 555-9NN-NNNN.
void layOutCaller(const std::string& directory, int user) {
  NodeSetup setup;
  setup.userName = "User " + std::to_string(user);
  setup.record.name = setup.userName;  // the record must be the caller's
  char digits[16];
  std::snprintf(digits, sizeof digits, "5559%06d", user);
  setup.callerIdLine = std::string("DATE = 1224  TIME = 2300  NMBR = ") + digits;
  setup.record.voicePhone = "555-000-0000";
  layOutNode(directory, setup);
  // DOOR.SYS line 26, the user number, and phones of no one.
  std::ifstream in(directory + "/DOOR.SYS");
  std::string line, text;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == 26) line = std::to_string(user) + "\r";
    if (n == 12 || n == 13) line = "000-000-0000\r";
    text += line + "\n";
  }
  writeFile(directory + "/DOOR.SYS", text);
}

// A book of |users| users with |calls| calls, made as the door makes one.
void fillBook(const std::string& book, int users, int calls) {
  sqlite3* db = nullptr;
  sqlite3_open(book.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::string sql;
  for (int u = 1000; u < 1000 + users; ++u) {
    const std::string n = std::to_string(u);
    sql = "INSERT INTO users (user_number, name, name_key, alias, location, "
          "level, first_call) VALUES (" + n + ", 'Old " + n + "', 'OLD " + n +
          "', '', 'Somewhere', 50, '2026-01-01 00:00:00');"
          "INSERT INTO phones VALUES (last_insert_rowid(), 'voice', '555-1" + n +
          "', 'confirmed', '2026-01-01 00:00:00');";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  for (int c = 0; c < calls; ++c) {
    sql = "INSERT INTO calls (user_id, time, node, number, outcome) VALUES (" +
          std::to_string(1 + c % users) +
          ", '2026-06-01 12:00:00', 1, '555-000-0000', 'match')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct CallFigures {
  double startToQuestionMs = -1;
  double cpuMs = -1;
  long peakKb = -1;
  double answerToPauseMs = -1;
  double keyToEndMs = -1;
  bool ok = false;
};

CallFigures oneCall(const std::string& book, int user) {
  TempDirectory directory;
  layOutCaller(directory.path, user);
  CallFigures figures;
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  launch.link = CallerLink::socket;
  if (!book.empty()) launch.arguments = {"--book=" + book};
  const int64_t start = monotonicNowMs();
  if (!launchDoor(door, launch)) return figures;
  if (!waitForCaller(door, questionText, 30000)) return figures;
  const int64_t answered = monotonicNowMs();
  figures.startToQuestionMs = double(answered - start) - headerPauseMs;
  writeCaller(door, "Y");
  if (!waitForCaller(door, pauseText, 30000)) return figures;
  figures.answerToPauseMs =
      double(monotonicNowMs() - answered) - userInfoPauseMs;
  figures.cpuMs = cpuMs(door.pid);
  figures.peakKb = processStatusKb(door.pid, "VmHWM");
  const int64_t key = monotonicNowMs();
  writeCaller(door, "\r");
  figures.ok = waitForExit(door, 30000) && door.exitCode == 0;
  figures.keyToEndMs = double(monotonicNowMs() - key);
  return figures;
}

struct Summary {
  double startToQuestionMs, cpuMs, peakKb, answerToPauseMs, keyToEndMs;
  int failed = 0;
};

// The medians of |count| calls on |book| (empty: EXITINFO.BBS), users from
// |firstUser| on; with |freshBooks| each call on a new book of its own.
Summary calls(const std::string& book, int count, int firstUser,
              bool freshBooks = false) {
  std::vector<double> start, cpu, peak, answer, end;
  Summary summary{};
  for (int i = 0; i < count; ++i) {
    const CallFigures f =
        oneCall(freshBooks ? book + std::to_string(i) : book, firstUser + i);
    if (!f.ok) ++summary.failed;
    start.push_back(f.startToQuestionMs);
    cpu.push_back(f.cpuMs);
    peak.push_back(double(f.peakKb));
    answer.push_back(f.answerToPauseMs);
    end.push_back(f.keyToEndMs);
  }
  summary.startToQuestionMs = median(start);
  summary.cpuMs = median(cpu);
  summary.peakKb = median(peak);
  summary.answerToPauseMs = median(answer);
  summary.keyToEndMs = median(end);
  return summary;
}

void printCalls(const char* name, const Summary& s, const Summary& base) {
  std::printf(
      "%-34s start to question %6.1f ms (x%.2f)  cpu %6.1f ms (x%.2f)  peak "
      "resident %6.2f MiB (x%.2f)  answer to pause %6.1f ms (x%.2f)  key to "
      "end %6.1f ms (x%.2f)%s\n",
      name, s.startToQuestionMs, s.startToQuestionMs / base.startToQuestionMs,
      s.cpuMs, s.cpuMs / base.cpuMs, s.peakKb / 1024,
      s.peakKb / base.peakKb, s.answerToPauseMs,
      s.answerToPauseMs / base.answerToPauseMs, s.keyToEndMs,
      s.keyToEndMs / base.keyToEndMs,
      s.failed ? "  (some runs failed!)" : "");
}

struct Crowd {
  std::vector<double> bookStepsMs;
  int failed = 0;
};

// |count| doors at once, each its own user; on |book| when not empty. For
// each run, the time in the steps that use the record, fixed pauses taken
// out.
Crowd crowd(int count, const std::string& book) {
  std::vector<std::unique_ptr<TempDirectory>> nodes;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  std::vector<int64_t> started(count), asked(count, -1), paused(count, -1),
      keyed(count, -1), ended(count, -1);
  for (int i = 0; i < count; ++i) {
    nodes.push_back(std::make_unique<TempDirectory>());
    layOutCaller(nodes.back()->path, 5000 + i);
  }
  for (int i = 0; i < count; ++i) {
    doors.push_back(std::make_unique<DoorProcess>());
    DoorLaunch launch;
    launch.workDir = nodes[i]->path;
    launch.link = CallerLink::socket;
    if (!book.empty()) launch.arguments = {"--book=" + book};
    started[i] = monotonicNowMs();
    if (!launchDoor(*doors[i], launch)) ended[i] = 0;
  }
  Crowd result;
  const int64_t deadline = monotonicNowMs() + 120000;
  int left = count;
  while (left > 0 && monotonicNowMs() < deadline) {
    // Only the doors with something to read or that ended are looked at, so
    // that each event is seen when it comes.
    std::vector<pollfd> fds;
    std::vector<int> owner;
    for (int i = 0; i < count; ++i) {
      if (ended[i] >= 0) continue;
      if (doors[i]->callerReadFd >= 0) {
        fds.push_back({doors[i]->callerReadFd, POLLIN, 0});
        owner.push_back(i);
      }
      fds.push_back({doors[i]->pidFd, POLLIN, 0});
      owner.push_back(i);
    }
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    std::vector<bool> ready(count, false);
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents != 0) ready[owner[k]] = true;
    }
    for (int i = 0; i < count; ++i) {
      if (!ready[i]) continue;
      DoorProcess& door = *doors[i];
      collectFor(door, 1);
      const std::string& seen = door.callerReceived;
      if (asked[i] < 0 && seen.find(questionText) != std::string::npos) {
        asked[i] = monotonicNowMs();
        writeCaller(door, "Y");
      }
      if (asked[i] >= 0 && paused[i] < 0 &&
          seen.find(pauseText) != std::string::npos) {
        paused[i] = monotonicNowMs();
        keyed[i] = paused[i];
        writeCaller(door, "\r");
      }
      pollfd end = {door.pidFd, POLLIN, 0};
      if (poll(&end, 1, 0) > 0) {
        const bool ok = waitForExit(door, 30000) && door.exitCode == 0;
        ended[i] = ok && keyed[i] >= 0 ? monotonicNowMs() : 0;
        --left;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    if (ended[i] <= 0 || asked[i] < 0) {
      ++result.failed;
      continue;
    }
    result.bookStepsMs.push_back(double(asked[i] - started[i]) - headerPauseMs +
                                 double(paused[i] - asked[i]) - userInfoPauseMs +
                                 double(ended[i] - keyed[i]));
  }
  return result;
}

void printCrowd(const char* name, const Crowd& c, const Crowd& base) {
  const double m = median(c.bookStepsMs), w = worst(c.bookStepsMs);
  const double bm = median(base.bookStepsMs), bw = worst(base.bookStepsMs);
  std::printf(
      "%-34s per run: median %7.1f ms (x%.2f, wait %+7.1f ms)  worst %7.1f ms "
      "(x%.2f, wait %+7.1f ms)%s\n",
      name, m, m / bm, m - bm, w, w / bw, w - bw,
      c.failed ? "  (some runs failed!)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  TempDirectory books;
  const std::string newBook = books.path + "/new.book";
  const std::string bigBook = books.path + "/big.book";
  // The big book: made by a door's first call, then filled.
  oneCall(bigBook, 1);
  fillBook(bigBook, 10000, 100000);

  const Summary base = calls("", count, 100);
  const Summary fresh = calls(books.path + "/fresh", count, 200, true);
  const Summary big = calls(bigBook, count, 300);

  std::printf("One confirmed call, medians of %d:\n", count);
  printCalls("EXITINFO.BBS (baseline)", base, base);
  printCalls("book made by the call", fresh, base);
  printCalls("book of 10000 users, 100000 calls", big, base);

  // Rounds of each in turn, pooled, so that neither kind has the machine
  // to itself more than the other.
  constexpr int crowdSize = 256;
  constexpr int rounds = 3;
  Crowd alone, shared;
  for (int round = 0; round < rounds; ++round) {
    for (Crowd* pool : {&alone, &shared}) {
      const std::string book =
          pool == &shared ? newBook + std::to_string(round) : "";
      const Crowd c = crowd(crowdSize, book);
      pool->bookStepsMs.insert(pool->bookStepsMs.end(), c.bookStepsMs.begin(),
                               c.bookStepsMs.end());
      pool->failed += c.failed;
    }
  }
  std::printf("%d doors at once (%d rounds each, pooled), the steps that use "
              "the record:\n", crowdSize, rounds);
  printCrowd("each on its EXITINFO.BBS (baseline)", alone, alone);
  printCrowd("all on one book", shared, alone);
  return 0;
}
