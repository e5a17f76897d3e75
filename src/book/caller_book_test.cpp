// SPDX-License-Identifier: MIT
#include "book/caller_book.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/node_fixture.h"

namespace {

// Tests the caller-ID book through its public functions, on real SQLite files in temporary
// directories. The fixture opens a new book before each test and closes it afterwards, and its
// call() helper runs beginCall with johnSmith() or a changed copy, so that a test reads as a
// series of calls by BBS users. The CallerBookOpen tests handle their own books, as they check
// which files openBook refuses and whether many processes can create one book together. Where the
// stored form matters, the file is read back with plain SQLite.
BookSeed johnSmith() {
  BookSeed seed;
  seed.userNumber = 12;
  seed.name = "John Smith";
  seed.alias = "Johnny";
  seed.location = "Springfield, IL";
  seed.level = 50;
  seed.voicePhone = "555-123-4567";
  // The digits count up, so beginCall leaves this one out; the tests that count phones rely on a
  // new entry starting with one.
  seed.dataPhone = "123-456-7890";
  return seed;
}

class CallerBookTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so closeBook
  // also gets a book that did not open.
  void SetUp() override { ASSERT_TRUE(openBook(book, path, true)); }
  void TearDown() override { closeBook(book); }

  // Begins one call on node 1 and returns the user as beginCall filled it. The check is an EXPECT
  // because ASSERT macros cannot be used in a function that returns a value; after a failure the
  // test goes on with whatever is in |user|.
  BookUser call(const BookSeed& seed, const std::string& number = "555-1",
                const std::string& time = "2026-12-24 22:00:00") {
    BookUser user;
    BookCall started;
    EXPECT_TRUE(beginCall(book, seed, time, 1, number, user, started))
        << bookFailureText(book);
    return user;
  }

  // Must stay above path, whose initializer reads directory.path: members are initialized in the
  // order of declaration.
  TempDirectory directory;
  std::string path = directory.path + "/callers.book";
  CallerBook book;
};

TEST(PlaceholderPhone, TellsPlaceholdersFromNumbers) {
  // 555-55 fails on length with five digits. 1234567 has the seven needed but counts up, while
  // 555-1234 has seven that neither repeat nor count up, so it is a number. In 123-456-7890 the
  // step from 9 to 0 still counts as going up.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"123-456-7890", true},
      {"00-0000-0000", true},
      {"(000)000-0000", true},
      {"555-55", true},
      {"999-999-9999", true},
      {"555-123-4567", false},
      {"215 566-4648", false},
      {"0123456789", true},
      {"1234567", true},
      {"555-1234", false},
  };
  for (const auto& [phone, placeholder] : cases) {
    EXPECT_EQ(isPlaceholderPhone(phone), placeholder) << phone;
  }
}

TEST_F(CallerBookTest, FirstCallSeedsTheUserAndLaterCallsFindIt) {
  BookUser first = call(johnSmith());
  EXPECT_EQ(first.userNumber, 12u);
  EXPECT_EQ(first.name, "John Smith");
  EXPECT_EQ(first.alias, "Johnny");
  EXPECT_EQ(first.location, "Springfield, IL");
  EXPECT_EQ(first.level, 50);
  EXPECT_EQ(first.callCount, 1);
  // The placeholder data phone is no number.
  ASSERT_EQ(first.phones.size(), 1u);
  EXPECT_EQ(first.phones[0].number, "555-123-4567");
  EXPECT_EQ(first.phones[0].kind, PhoneKind::voice);
  EXPECT_FALSE(first.phones[0].confirmed);

  // The same user, blanks and case aside, with a new level and phone: the
  // level is the BBS's, the phones stay the book's.
  BookSeed again = johnSmith();
  again.name = "  JOHN smith ";
  again.level = 10;
  again.voicePhone = "555-000-1111";
  BookUser second = call(again, "555-2", "2026-12-24 23:00:00");
  EXPECT_EQ(second.id, first.id);
  // The name keeps its first spelling: a later call is matched by its key, JOHN SMITH, but updates
  // only alias, location and level.
  EXPECT_EQ(second.name, "John Smith");
  EXPECT_EQ(second.level, 10);
  EXPECT_EQ(second.callCount, 2);
  ASSERT_EQ(second.phones.size(), 1u);
  EXPECT_EQ(second.phones[0].number, "555-123-4567");

  std::vector<BookCall> calls;
  // Five is an upper limit; the book holds two calls, and the newer one comes first.
  ASSERT_TRUE(lastCalls(book, first.id, 5, calls));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].number, "555-2");
  EXPECT_EQ(calls[0].time, "2026-12-24 23:00:00");
  // Still "started" because nothing here calls finishCall.
  EXPECT_EQ(calls[0].outcome, "started");
  EXPECT_EQ(calls[1].number, "555-1");
}

TEST_F(CallerBookTest, ANewNameOrNumberIsANewUser) {
  const int64_t john = call(johnSmith()).id;
  BookSeed renamed = johnSmith();
  renamed.name = "Mary Jones";
  BookSeed otherNumber = johnSmith();
  otherNumber.userNumber = 13;
  BookSeed noNumber = johnSmith();
  // 0 stands for no user number and is no wildcard: under the same name it matches neither 12 nor
  // 13, only another 0.
  noNumber.userNumber = 0;
  const int64_t mary = call(renamed).id;
  const int64_t thirteen = call(otherNumber).id;
  const int64_t none = call(noNumber).id;
  EXPECT_NE(mary, john);
  EXPECT_NE(thirteen, john);
  EXPECT_NE(none, john);
  EXPECT_NE(none, thirteen);
  EXPECT_EQ(call(noNumber).id, none);
}

TEST_F(CallerBookTest, ConfirmedNumbersAddUpUntilForgotten) {
  const BookUser user = call(johnSmith());
  ASSERT_TRUE(addConfirmedPhone(book, user.id, PhoneKind::voice, "555-987-6543",
                                "2026-12-24 22:01:00"));
  ASSERT_TRUE(addConfirmedPhone(book, user.id, PhoneKind::data, "555-987-6543",
                                "2026-12-24 22:02:00"));
  // Confirmed twice is kept once.
  ASSERT_TRUE(addConfirmedPhone(book, user.id, PhoneKind::voice, "555-987-6543",
                                "2026-12-24 22:03:00"));
  std::vector<BookUser> found;
  // Found by the key of the alias, JOHNNY; the name's key is JOHN SMITH.
  ASSERT_TRUE(findUsers(book, "johnny", found));
  ASSERT_EQ(found.size(), 1u);
  // The seeded voice number, then the confirmed number once as voice and once as data: a phone is
  // told apart by its kind as well as its digits. Oldest first puts the seeded one at index 0.
  ASSERT_EQ(found[0].phones.size(), 3u);
  EXPECT_TRUE(found[0].phones[1].confirmed);
  // The repeat at 22:03 leaves the time of the first confirmation in place.
  EXPECT_EQ(found[0].phones[1].since, "2026-12-24 22:01:00");
  EXPECT_EQ(found[0].phones[2].kind, PhoneKind::data);

  ASSERT_TRUE(call(johnSmith()).phones.size() == 3u);
  std::vector<BookUser> forgotten;
  int cleared = 0;
  ASSERT_TRUE(forgetPhones(book, " JOHN SMITH", forgotten, cleared));
  EXPECT_EQ(cleared, 3);
  ASSERT_EQ(forgotten.size(), 1u);
  // The calls stay; the next call is seeded from nothing.
  const BookUser after = call(johnSmith());
  EXPECT_TRUE(after.phones.empty());
  // The call at the start, the one before forgetPhones and this one.
  EXPECT_EQ(after.callCount, 3);

  // Finding nobody is a success, and the result must replace the user still in |found| from the
  // search above.
  ASSERT_TRUE(findUsers(book, "nobody", found));
  EXPECT_TRUE(found.empty());
}

TEST_F(CallerBookTest, KeepsDoorTextsAsUtf8InAVersionedWalBook) {
  BookSeed seed = johnSmith();
  // Each hex escape ends at the first character that is no hex digit, here r and l. A letter from
  // a to f right after one would be read as part of it.
  seed.name = "J\x94rg M\x81ller";  // CP437 o and u with diaeresis
  const BookUser user = call(seed);
  EXPECT_EQ(user.name, seed.name);
  // Closed before the file is read from outside; TearDown then calls closeBook a second time on
  // the same book.
  closeBook(book);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM users", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // CP437 0x94 is U+00F6, in UTF-8 C3 B6, and 0x81 is U+00FC, in UTF-8 C3 BC.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                sqlite3_column_text(stmt, 0))),
            "J\xC3\xB6rg M\xC3\xBCller");
  sqlite3_finalize(stmt);
  // The schema's version, for a later release to migrate from, and the
  // journal that lets the nodes read while one writes.
  sqlite3_prepare_v2(db, "SELECT * FROM pragma_user_version, "
                     "pragma_journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), bookSchemaVersion);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                sqlite3_column_text(stmt, 1))),
            "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Files that are no book of this release, each with its reason.
TEST(CallerBookOpen, RefusesWhatIsNoBook) {
  TempDirectory directory;
  const std::string garbage = directory.path + "/garbage";
  writeFile(garbage, std::string(4096, 'x'));
  const std::string foreign = directory.path + "/foreign";
  const std::string newer = directory.path + "/newer";
  // The first has a table that is not a book's. The second has no tables at all, so only its
  // version, one above bookSchemaVersion, can tell it from an empty database.
  for (const auto& [file, sql] :
       {std::pair{foreign, "CREATE TABLE t (x)"},
        std::pair{newer, "PRAGMA user_version = 2"}}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // A FIFO would hold the door in its first read.
  const std::string fifo = directory.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, BookFailure> cases[] = {
      {garbage, BookFailure::notABook},
      {fifo, BookFailure::notABook},
      {directory.path, BookFailure::notABook},
      {foreign, BookFailure::notABook},
      {newer, BookFailure::newerSchema},
      {directory.path + "/missing", BookFailure::missing},
  };
  for (const auto& [file, failure] : cases) {
    CallerBook book;
    // As the door opens it: made when missing; as --show opens it: not.
    EXPECT_FALSE(openBook(book, file, failure != BookFailure::missing))
        << file;
    EXPECT_EQ(book.failure, failure) << file << ": " << bookFailureText(book);
    EXPECT_NE(bookFailureText(book).find(file), std::string::npos);
  }
  // The refused file must be left byte for byte as it was, although openBook was allowed to create
  // a book there.
  EXPECT_EQ(readFile(garbage), std::string(4096, 'x'));
}

// Nodes that open a new book at the same moment each get in: the first
// makes it, and the others wait for it rather than fail at once.
TEST(CallerBookOpen, ManyNodesOpenANewBookAtOnce) {
  constexpr int nodes = 128;
  // Whether the openings collide depends on timing, so the race is run several times, each on a
  // new file.
  for (int round = 0; round < 4; ++round) {
    TempDirectory directory;
    const std::string path = directory.path + "/new.book";
    std::vector<pid_t> children;
    for (int i = 0; i < nodes; ++i) {
      // Real processes, as nodes are. The parent has no book open at this point, since an SQLite
      // connection must not be carried across a fork.
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        CallerBook book;
        BookSeed seed;
        // Starts at 1 because 0 means no user number; with its own name, each child adds a user of
        // its own.
        seed.userNumber = uint32_t(i + 1);
        seed.name = "User " + std::to_string(i);
        BookUser user;
        BookCall call;
        const bool ok = openBook(book, path, true) &&
                        beginCall(book, seed, "2026-12-24 23:00:00", 1, "",
                                  user, call);
        // Leaves at once, so that the child neither goes on with the fork loop nor destroys its
        // copy of |directory| while other nodes use the files.
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A child ended by a signal has no exit status and counts as failed as well.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0) << "round " << round;
    CallerBook book;
    std::vector<BookUser> users;
    // Opened without create, so the file has to come from the children; the empty name below then
    // lists every user, and 128 of them show that no write was lost.
    ASSERT_TRUE(openBook(book, path, false));
    ASSERT_TRUE(findUsers(book, "", users));
    EXPECT_EQ(users.size(), std::size_t(nodes));
    closeBook(book);
  }
}

}  // namespace
