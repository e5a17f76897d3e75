// SPDX-License-Identifier: MIT
// The caller-ID book (--book=PATH) through the built door: the caller on
// a pipe, one book shared by the nodes, and the sysop's --show and --forget.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "book/caller_book.h"
#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/program_run.h"

namespace {

constexpr int doorTimeoutMs = 60000;

const std::string question = " the number you usually call from? ";
const std::string pressAnyKey = " Press Any Key";

// A caller-ID line for the number that the node's mask gives as |number|
// (555-XXX-XXXX).
std::string callerIdFor(const std::string& digits) {
  return "DATE = 1224  TIME = 2300  NMBR = " + digits;
}

// Replaces line |line| (from 1) of the CR LF text file |path|.
void setFileLine(const std::string& path, int line, const std::string& text) {
  const std::vector<std::string> lines = fileLines(readFile(path));
  std::string file;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    file += (int(i) + 1 == line ? text : lines[i]) + "\r\n";
  }
  writeFile(path, file);
}

void setDoorSysLine(const std::string& node, int line, const std::string& text) {
  setFileLine(node + "/DOOR.SYS", line, text);
}

// One node of the BBS: its directory and the drop file's user.
struct BookNode {
  explicit BookNode(const std::string& book,
                    const std::string& digits = "5551234567",
                    const std::string& name = "John Smith",
                    const std::string& userNumber = "7")
      : book(book) {
    NodeSetup setup;
    setup.userName = name;
    setup.callerIdLine = callerIdFor(digits);
    layOutNode(directory.path, setup);
    setDoorSysLine(directory.path, 26, userNumber);
    record = readFile(directory.path + "/EXITINFO.BBS");
  }
  std::string path(const std::string& name) const {
    return directory.path + "/" + name;
  }
  bool launch(DoorProcess& door) const {
    DoorLaunch launch;
    launch.workDir = directory.path;
    launch.arguments = {"--book=" + book};
    launch.link = CallerLink::pipe;
    launch.errorFile = path("stderr.txt");
    return launchDoor(door, launch);
  }

  TempDirectory directory;
  std::string book;
  std::string record;
};

// What a whole call did.
struct CallResult {
  bool asked = false;
  int exitCode = -1;
  std::vector<std::string> activity;
};

// One call through the door: |answer| to the question when it comes, a key
// at the closing pause.
CallResult callDoor(const BookNode& node, const std::string& answer = "y") {
  CallResult result;
  DoorProcess door;
  if (!node.launch(door)) return result;
  // Either the question or the user information's pause comes first.
  const int64_t deadline = monotonicNowMs() + doorTimeoutMs;
  while (monotonicNowMs() < deadline && !door.exited &&
         door.callerReceived.find(question) == std::string::npos &&
         door.callerReceived.find(pressAnyKey) == std::string::npos) {
    collectFor(door, 20);
  }
  result.asked = door.callerReceived.find(question) != std::string::npos;
  if (result.asked) {
    writeCaller(door, answer);
    waitForCaller(door, pressAnyKey, doorTimeoutMs);
  }
  writeCaller(door, "\r");
  waitForExit(door, doorTimeoutMs);
  result.exitCode = door.exitCode;
  result.activity = logTexts(readFile(node.path("ACTIVITY.LOG")));
  return result;
}

bool hasEntry(const std::vector<std::string>& log, const std::string& text) {
  for (const std::string& entry : log) {
    if (entry == text) return true;
  }
  return false;
}

ProgramRun bookCommand(const std::string& book, const std::string& command) {
  return runProgram(TOLVEN_DOOR, {"--book=" + book, command});
}

// Rows of a query on the book, each row's columns joined with "|".
std::vector<std::string> query(const std::string& book, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row += (i ? "|" : "") +
               std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

TEST(CallerBook, ConfirmedNumbersAreNotAskedAgainUntilForgotten) {
  TempDirectory shared;
  const std::string book = shared.path + "/callers.book";
  const BookNode newNumber(book, "5559876543");
  const BookNode dropFileNumber(book, "5551234567");

  CallResult first = callDoor(newNumber);
  EXPECT_TRUE(first.asked);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_TRUE(hasEntry(first.activity, "User Updated their Voice Number"));
  // The book is the record: EXITINFO.BBS is neither read nor written.
  EXPECT_EQ(readFile(newNumber.path("EXITINFO.BBS")), newNumber.record);

  // From the confirmed number, and from the drop file's own.
  for (const BookNode* node : {&newNumber, &dropFileNumber}) {
    CallResult again = callDoor(*node);
    EXPECT_FALSE(again.asked);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(hasEntry(again.activity, "User has Normal Access"));
  }

  const ProgramRun shown = bookCommand(book, "--show=john smith");
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("John Smith (user 7), Springfield, IL, level 50\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("  voice 555-123-4567  from the drop file "),
            std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("  voice 555-987-6543  confirmed "),
            std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("3 calls since "), std::string::npos) << shown.out;
  EXPECT_EQ(query(book, "SELECT node, number, outcome FROM calls ORDER BY id"),
            (std::vector<std::string>{"1|555-987-6543|updated",
                                      "1|555-987-6543|match",
                                      "1|555-123-4567|match"}));

  const ProgramRun forgotten = bookCommand(book, "--forget=JOHN SMITH");
  EXPECT_EQ(forgotten.exitCode, 0) << forgotten.err;
  EXPECT_NE(forgotten.out.find("Forgot 3 numbers of John Smith (user 7)"),
            std::string::npos) << forgotten.out;
  EXPECT_TRUE(callDoor(newNumber).asked);

  const ProgramRun nobody = bookCommand(book, "--forget=Mary Jones");
  EXPECT_EQ(nobody.exitCode, 1);
  EXPECT_NE(nobody.err.find("no user Mary Jones"), std::string::npos);
}

// Every call is kept with its outcome, also one that reached no verdict on
// the number, and a No restricts.
TEST(CallerBook, ADeclinedNumberRestrictsAndEveryCallIsKept) {
  TempDirectory shared;
  const std::string book = shared.path + "/callers.book";
  // The drop file's phones are placeholders, no numbers: a call that
  // delivers the same text is asked about.
  const BookNode node(book, "1234567890");
  setDoorSysLine(node.directory.path, 12, "123-456-7890");
  setDoorSysLine(node.directory.path, 13, "123-456-7890");
  setFileLine(node.path("TOLVE1.CFG"), 11, "123");  // the area code
  const std::string doorSys = readFile(node.path("DOOR.SYS"));

  CallResult declined = callDoor(node, "n");
  EXPECT_TRUE(declined.asked);
  EXPECT_EQ(declined.exitCode, 0);
  EXPECT_TRUE(
      hasEntry(declined.activity, "User Did Not Update their Phone Number"));
  EXPECT_TRUE(hasEntry(declined.activity, "Security Level Set to : 10"));
  EXPECT_TRUE(hasEntry(declined.activity, "User has Access Restricted"));
  EXPECT_EQ(readFile(node.path("EXITINFO.BBS")), node.record);
  EXPECT_EQ(query(book, "SELECT level FROM users"),
            std::vector<std::string>{"10"});
  // The BBS reads the restricted level back from DOOR.SYS line 15; every
  // other byte stays.
  const std::string level = "\r\n50\r\n";
  std::string restricted = doorSys;
  ASSERT_NE(restricted.find(level), std::string::npos);
  restricted.replace(restricted.find(level), level.size(), "\r\n10\r\n");
  EXPECT_EQ(readFile(node.path("DOOR.SYS")), restricted);

  writeFile(node.path("CALLERID.TXT"), "DATE = 1224  TIME = 2300  NMBR = P\r\n");
  EXPECT_EQ(callDoor(node).exitCode, 0);

  // The caller hangs up at the question.
  writeFile(node.path("CALLERID.TXT"), callerIdFor("5550001111") + "\r\n");
  DoorProcess door;
  ASSERT_TRUE(node.launch(door));
  ASSERT_TRUE(waitForCaller(door, question, doorTimeoutMs));
  closeCaller(door);
  ASSERT_TRUE(waitForExit(door, doorTimeoutMs));
  EXPECT_EQ(door.exitCode, 10);

  EXPECT_TRUE(query(book, "SELECT * FROM phones").empty());
  EXPECT_EQ(query(book, "SELECT number, outcome FROM calls ORDER BY id"),
            (std::vector<std::string>{"123-456-7890|restricted", "P|private",
                                      "123-000-1111|carrier-lost"}));
}

// Many doors at once on one book: every call and every confirmed number is
// kept, for many users and for one user calling on every node.
TEST(CallerBook, SixtyFourDoorsAtOnceLoseNoCallAndNoChange) {
  constexpr int doors = 64;
  for (const bool oneUser : {false, true}) {
    SCOPED_TRACE(oneUser ? "one user" : "many users");
    TempDirectory shared;
    const std::string book = shared.path + "/callers.book";
    std::vector<std::unique_ptr<BookNode>> nodes;
    std::vector<std::unique_ptr<DoorProcess>> running;
    for (int i = 0; i < doors; ++i) {
      const std::string n = std::to_string(i + 10);
      nodes.push_back(std::make_unique<BookNode>(
          book, "55598765" + n, oneUser ? "John Smith" : "User " + n,
          oneUser ? "7" : n));
      running.push_back(std::make_unique<DoorProcess>());
      ASSERT_TRUE(nodes.back()->launch(*running.back()));
    }
    for (auto& door : running) {
      ASSERT_TRUE(waitForCaller(*door, question, doorTimeoutMs));
      writeCaller(*door, "y");
    }
    for (auto& door : running) {
      ASSERT_TRUE(waitForCaller(*door, pressAnyKey, doorTimeoutMs));
      writeCaller(*door, "\r");
    }
    for (auto& door : running) {
      ASSERT_TRUE(waitForExit(*door, doorTimeoutMs));
      EXPECT_EQ(door->exitCode, 0);
    }
    EXPECT_EQ(query(book, "SELECT count(*), count(DISTINCT number) FROM calls "
                          "WHERE outcome = 'updated'"),
              std::vector<std::string>{"64|64"});
    EXPECT_EQ(query(book, "SELECT count(*) FROM phones WHERE source = "
                          "'confirmed'"),
              std::vector<std::string>{"64"});
    EXPECT_EQ(query(book, "SELECT count(*) FROM users"),
              std::vector<std::string>{oneUser ? "1" : "64"});
  }
}

// A book that this release makes, closed again.
void makeBook(const std::string& path) {
  CallerBook book;
  EXPECT_TRUE(openBook(book, path, true)) << bookFailureText(book);
  closeBook(book);
}

// A book the door cannot use ends the run before the caller is asked
// anything: the message (standard error, the activity log), exit code 12,
// and the record and the book as they were.
struct BrokenBook {
  const char* name;
  /// Makes the book in |directory| unusable, holding what keeps it so in
  /// |held|; false with |why| to skip.
  std::function<bool(const std::string& directory, sqlite3*& held,
                     std::string& why)>
      prepare;
  std::string message;
};

bool readOnlyDirectory(const std::string& directory, std::string& why) {
  if (!ownMountNamespace(why)) return false;
  // The mount goes with the test's own mount namespace.
  static std::vector<std::unique_ptr<TestMount>> mounts;
  mounts.push_back(std::make_unique<TestMount>());
  return mounts.back()->readOnly(directory, why);
}

TEST(CallerBook, ABookThatCannotBeUsedEndsTheRunWithItsCode) {
  const std::vector<BrokenBook> cases = {
      {"a corrupt book",
       [](const std::string& directory, sqlite3*&, std::string&) {
         writeFile(directory + "/callers.book",
                   "SQLite format 3" + std::string(4096, '\x5A'));
         return true;
       },
       "is not a caller-ID book, or it is damaged"},
      {"a book locked by another program",
       [](const std::string& directory, sqlite3*& held, std::string&) {
         makeBook(directory + "/callers.book");
         return sqlite3_open((directory + "/callers.book").c_str(), &held) ==
                    SQLITE_OK &&
                sqlite3_exec(held, "BEGIN EXCLUSIVE", nullptr, nullptr,
                             nullptr) == SQLITE_OK;
       },
       "stayed locked by another program for 5 seconds"},
      {"a book in a read-only directory",
       [](const std::string& directory, sqlite3*&, std::string& why) {
         makeBook(directory + "/callers.book");
         return readOnlyDirectory(directory, why);
       },
       "cannot write the caller-ID book"},
      {"no book yet in a read-only directory",
       [](const std::string& directory, sqlite3*&, std::string& why) {
         return readOnlyDirectory(directory, why);
       },
       "cannot write the caller-ID book"},
  };
  for (const BrokenBook& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory shared;
    const std::string book = shared.path + "/callers.book";
    const BookNode node(book);
    std::string why;
    sqlite3* held = nullptr;
    if (!c.prepare(shared.path, held, why)) {
      sqlite3_close(held);
      GTEST_SKIP() << why;
    }
    const std::string bookBefore = readFile(book);

    DoorProcess door;
    ASSERT_TRUE(node.launch(door));
    ASSERT_TRUE(waitForExit(door, doorTimeoutMs));
    sqlite3_close(held);
    EXPECT_EQ(door.exitCode, 12);
    EXPECT_NE(readFile(node.path("stderr.txt")).find(c.message),
              std::string::npos) << readFile(node.path("stderr.txt"));
    const std::vector<std::string> log =
        logTexts(readFile(node.path("ACTIVITY.LOG")));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("Caller-ID Book Failed: " ), std::string::npos)
        << log[1];
    EXPECT_NE(log[1].find(c.message), std::string::npos) << log[1];
    EXPECT_EQ(door.callerReceived.find(question), std::string::npos);
    EXPECT_EQ(readFile(node.path("EXITINFO.BBS")), node.record);
    EXPECT_EQ(readFile(book), bookBefore);
    EXPECT_FALSE(pathExists(node.path("CALLERS.LOG")));
    EXPECT_FALSE(pathExists(book + "-wal") && !pathExists(book + "-shm"));
  }
}

}  // namespace
