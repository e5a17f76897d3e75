// SPDX-License-Identifier: MIT
#include "book/caller_book.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "terminal/cp437.h"

namespace {

// The schema of version 1. Every statement is kept as it was shipped: a
// later version adds its changes as a migration after these.
constexpr const char* schemaVersion1 = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  user_number INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  alias TEXT NOT NULL,
  location TEXT NOT NULL,
  level INTEGER NOT NULL,
  first_call TEXT NOT NULL,
  UNIQUE (user_number, name_key)
);
CREATE TABLE phones (
  user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('voice', 'data')),
  number TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('drop file', 'confirmed')),
  since TEXT NOT NULL,
  PRIMARY KEY (user_id, kind, number)
);
CREATE TABLE calls (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  time TEXT NOT NULL,
  node INTEGER NOT NULL,
  number TEXT NOT NULL,
  outcome TEXT NOT NULL
);
CREATE INDEX calls_by_user ON calls (user_id, id);
)sql";

// A prepared statement, finalized when it goes.
struct Statement {
  // Null until prepare fills it, and null again after a prepare that failed. sqlite3_finalize does
  // nothing on null, so the destructor needs no test.
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  // A copy would finalize the same handle a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Records SQLite's error |code| as the book's failure.
bool fail(CallerBook& book, int code) {
  // Once openBook has switched on extended result codes, the primary code is in the low byte.
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY, so whileLocked sees that case
  // as a lock too.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      book.failure = BookFailure::locked;
      break;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      book.failure = BookFailure::readOnly;
      break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      book.failure = BookFailure::notABook;
      break;
    default:
      book.failure = BookFailure::other;
      break;
  }
  // The message has to be copied now, since the next SQLite call on this connection may replace
  // it. Without a connection there is just the general text for the code.
  book.detail = book.db != nullptr ? sqlite3_errmsg(book.db)
                                   : sqlite3_errstr(code);
  return false;
}

// Compiles one statement. The false that fail returns is passed on, so callers test the result and
// leave the reason in the book.
bool prepare(CallerBook& book, Statement& statement, const char* sql) {
  const int code =
      sqlite3_prepare_v2(book.db, sql, -1, &statement.stmt, nullptr);
  return code == SQLITE_OK || fail(book, code);
}

// sqlite3_exec runs all the statements in the text one after another, which the schema with its
// several CREATEs needs; prepare would compile just the first.
bool execute(CallerBook& book, const char* sql) {
  const int code = sqlite3_exec(book.db, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || fail(book, code);
}

// The next row: true for a row, false at the end (|done|) or on a failure.
bool step(CallerBook& book, Statement& statement, bool& done) {
  const int code = sqlite3_step(statement.stmt);
  done = code == SQLITE_DONE;
  if (code == SQLITE_ROW || done) return code == SQLITE_ROW;
  return fail(book, code);
}

// Runs a statement that gives no rows.
bool run(CallerBook& book, Statement& statement) {
  bool done = false;
  // The result of step is of no use here, as it is false both at the end and on a failure; |done|
  // tells the two apart.
  step(book, statement, done);
  return done;
}

// Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
// SQLite copy the text during the call: bindDoorText and the literals in insertPhone pass
// temporary strings that are gone before the statement runs.
void bindText(Statement& statement, int index, const std::string& text) {
  sqlite3_bind_text(statement.stmt, index, text.data(), int(text.size()),
                    SQLITE_TRANSIENT);
}

// A door text (CP437) as the book keeps it.
void bindDoorText(Statement& statement, int index, const std::string& text) {
  bindText(statement, index, cp437ToUtf8(text));
}

// A NULL column comes back as a null pointer, which std::string must not be built from.
std::string columnText(Statement& statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement.stmt, index);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The way back from bindDoorText: the book holds UTF-8, the rest of the door works with CP437.
std::string columnDoorText(Statement& statement, int index) {
  return utf8ToDoorText(columnText(statement, index));
}

bool userVersion(CallerBook& book, int& version) {
  Statement statement;
  bool done = false;
  if (!prepare(book, statement, "PRAGMA user_version") ||
      !step(book, statement, done)) {
    return false;
  }
  version = sqlite3_column_int(statement.stmt, 0);
  return true;
}

// sqlite_master also lists indexes, views and triggers, so a file holding any of these does not
// count as empty either.
bool tableCount(CallerBook& book, int& count) {
  Statement statement;
  bool done = false;
  if (!prepare(book, statement, "SELECT count(*) FROM sqlite_master") ||
      !step(book, statement, done)) {
    return false;
  }
  count = sqlite3_column_int(statement.stmt, 0);
  return true;
}

// Under the write lock: an empty file gets the schema; a file with tables
// of its own is no book. Several doors may open a new book at once: the
// first to take the lock makes it, the others find it made.
bool createSchema(CallerBook& book) {
  if (!execute(book, "BEGIN IMMEDIATE")) return false;
  int version = 0;
  int tables = 0;
  // The version is read again now that the lock is held. Two doors may both have seen 0 in
  // checkSchema; the second waits at BEGIN, then reads 1 here and skips the CREATEs, which would
  // fail on the existing tables.
  bool ok = userVersion(book, version) && tableCount(book, tables);
  if (ok && version == 0 && tables > 0) {
    book.failure = BookFailure::notABook;
    book.detail = "it holds tables of another program";
    ok = false;
  }
  if (ok && version == 0) {
    // The version number is part of the same transaction as the tables, so another door sees both
    // or neither.
    ok = execute(book, schemaVersion1) &&
         execute(book, "PRAGMA user_version = 1");
  }
  if (ok) return execute(book, "COMMIT");
  // Called directly and not through execute, whose own failure would overwrite the reason already
  // recorded in the book.
  sqlite3_exec(book.db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// The first look at the version takes no write lock, so a book that already has its schema opens
// without queueing behind a writer. Version 0 goes to createSchema and is read once more, since
// another door may have made the schema in the meantime.
bool checkSchema(CallerBook& book) {
  int version = 0;
  if (!userVersion(book, version)) return false;
  if (version == 0) {
    if (!createSchema(book) || !userVersion(book, version)) return false;
  }
  // A book with a higher version may have tables this code does not know, so it is refused before
  // anything is written to it.
  if (version > bookSchemaVersion) {
    book.failure = BookFailure::newerSchema;
    book.detail = "schema " + std::to_string(version) + ", this release reads " +
                  std::to_string(bookSchemaVersion);
    return false;
  }
  return true;
}

bool setJournal(CallerBook& book) {
  Statement statement;
  bool done = false;
  if (!prepare(book, statement, "PRAGMA journal_mode = WAL") ||
      !step(book, statement, done)) {
    return false;
  }
  if (columnText(statement, 0) != "wal") {
    book.failure = BookFailure::readOnly;
    book.detail = "the WAL journal cannot be used";
    return false;
  }
  return true;
}

// The user's phones, oldest first.
bool loadPhones(CallerBook& book, BookUser& user) {
  Statement statement;
  // The times are text and sort as text, so they must be written in a form whose text order is the
  // time order. The rowid settles ties: the two numbers insertUser stores with one time come back
  // voice first, then data.
  if (!prepare(book, statement,
               "SELECT kind, number, source, since FROM phones "
               "WHERE user_id = ? ORDER BY since, rowid")) {
    return false;
  }
  sqlite3_bind_int64(statement.stmt, 1, user.id);
  user.phones.clear();
  bool done = false;
  while (step(book, statement, done)) {
    BookPhone phone;
    phone.kind = columnText(statement, 0) == "data" ? PhoneKind::data
                                                    : PhoneKind::voice;
    phone.number = columnDoorText(statement, 1);
    phone.confirmed = columnText(statement, 2) == "confirmed";
    phone.since = columnText(statement, 3);
    user.phones.push_back(phone);
  }
  // False here means that reading broke off, so a partly filled list is not taken for the whole
  // one.
  return done;
}

// The column order is tied to the indexes in readUser; change both together. The subquery counts
// the user's calls at the moment of the read. The text ends in a space so that a WHERE can be
// appended.
constexpr const char* userColumns =
    "SELECT id, user_number, name, alias, location, level, first_call, "
    "(SELECT count(*) FROM calls WHERE user_id = users.id) FROM users ";

// Fills all but the phones, which need a query of their own: see loadPhones.
void readUser(Statement& statement, BookUser& user) {
  user.id = sqlite3_column_int64(statement.stmt, 0);
  user.userNumber = uint32_t(sqlite3_column_int64(statement.stmt, 1));
  user.name = columnDoorText(statement, 2);
  user.alias = columnDoorText(statement, 3);
  user.location = columnDoorText(statement, 4);
  user.level = uint16_t(sqlite3_column_int(statement.stmt, 5));
  user.firstCall = columnText(statement, 6);
  user.callCount = sqlite3_column_int(statement.stmt, 7);
}

// The user of |seed|'s number and name, when there is one: |found|.
bool lookUpUser(CallerBook& book, const BookSeed& seed, BookUser& user,
                bool& found) {
  Statement statement;
  // The same pair is UNIQUE in the table, so there is at most one row. Two callers with the same
  // name but different user numbers are different users.
  const std::string sql =
      std::string(userColumns) + "WHERE user_number = ? AND name_key = ?";
  if (!prepare(book, statement, sql.c_str())) return false;
  sqlite3_bind_int64(statement.stmt, 1, seed.userNumber);
  bindDoorText(statement, 2, nameKey(seed.name));
  bool done = false;
  found = step(book, statement, done);
  if (found) readUser(statement, user);
  // Not finding the user is a success with |found| false; just a failed read gives false.
  return found || done;
}

// The key of the table is user, kind and number. When that row exists, OR IGNORE leaves it as it
// is, with its old source and time, and the function still returns true. The same number may stand
// once as voice and once as data.
bool insertPhone(CallerBook& book, int64_t userId, PhoneKind kind,
                 const std::string& number, bool confirmed,
                 const std::string& time) {
  Statement statement;
  if (!prepare(book, statement,
               "INSERT OR IGNORE INTO phones (user_id, kind, number, source, "
               "since) VALUES (?, ?, ?, ?, ?)")) {
    return false;
  }
  sqlite3_bind_int64(statement.stmt, 1, userId);
  bindText(statement, 2, kind == PhoneKind::data ? "data" : "voice");
  bindDoorText(statement, 3, number);
  bindText(statement, 4, confirmed ? "confirmed" : "drop file");
  bindText(statement, 5, time);
  return run(book, statement);
}

// Adds the user together with the numbers of the seed, which are stored as unconfirmed. It relies
// on the caller's transaction to undo the user row when a phone cannot be stored.
bool insertUser(CallerBook& book, const BookSeed& seed,
                const std::string& time) {
  Statement statement;
  if (!prepare(book, statement,
               "INSERT INTO users (user_number, name, name_key, alias, "
               "location, level, first_call) VALUES (?, ?, ?, ?, ?, ?, ?)")) {
    return false;
  }
  sqlite3_bind_int64(statement.stmt, 1, seed.userNumber);
  bindDoorText(statement, 2, seed.name);
  bindDoorText(statement, 3, nameKey(seed.name));
  bindDoorText(statement, 4, seed.alias);
  bindDoorText(statement, 5, seed.location);
  sqlite3_bind_int(statement.stmt, 6, seed.level);
  bindText(statement, 7, time);
  if (!run(book, statement)) return false;
  // Must be read before the phones go in, as each row inserted there changes the last rowid of the
  // connection.
  const int64_t id = sqlite3_last_insert_rowid(book.db);
  const std::pair<PhoneKind, const std::string*> phones[] = {
      {PhoneKind::voice, &seed.voicePhone}, {PhoneKind::data, &seed.dataPhone}};
  for (const auto& [kind, number] : phones) {
    // Filler in a phone field, an empty field included, is not worth a row.
    if (isPlaceholderPhone(*number)) continue;
    if (!insertPhone(book, id, kind, *number, false, time)) return false;
  }
  return true;
}

// Brings the fields that may change between calls up to date. The name, the user number and the
// time of the first call stay as they were first stored.
bool refreshUser(CallerBook& book, int64_t id, const BookSeed& seed) {
  Statement statement;
  if (!prepare(book, statement,
               "UPDATE users SET alias = ?, location = ?, level = ? "
               "WHERE id = ?")) {
    return false;
  }
  bindDoorText(statement, 1, seed.alias);
  bindDoorText(statement, 2, seed.location);
  sqlite3_bind_int(statement.stmt, 3, seed.level);
  sqlite3_bind_int64(statement.stmt, 4, id);
  return run(book, statement);
}

// The outcome stays "started" until finishCall replaces it, so a call that never got that far can
// be told from a finished one. |call| is filled to match the row, and its id is what finishCall
// needs later.
bool insertCall(CallerBook& book, int64_t userId, const std::string& time,
                int node, const std::string& number, BookCall& call) {
  Statement statement;
  if (!prepare(book, statement,
               "INSERT INTO calls (user_id, time, node, number, outcome) "
               "VALUES (?, ?, ?, ?, 'started')")) {
    return false;
  }
  sqlite3_bind_int64(statement.stmt, 1, userId);
  bindText(statement, 2, time);
  sqlite3_bind_int(statement.stmt, 3, node);
  bindDoorText(statement, 4, number);
  if (!run(book, statement)) return false;
  call.id = sqlite3_last_insert_rowid(book.db);
  call.time = time;
  call.node = node;
  call.number = number;
  call.outcome = "started";
  return true;
}

// The steps of beginCall inside its transaction.
bool beginCallSteps(CallerBook& book, const BookSeed& seed,
                    const std::string& time, int node,
                    const std::string& number, BookUser& user,
                    BookCall& call) {
  bool found = false;
  if (!lookUpUser(book, seed, user, found)) return false;
  // The second look-up reads the new row back, which gives |user| its id and first call in the
  // same way as for a known user.
  if (!found && (!insertUser(book, seed, time) ||
                 !lookUpUser(book, seed, user, found))) {
    return false;
  }
  if (!refreshUser(book, user.id, seed) ||
      !insertCall(book, user.id, time, node, number, call)) {
    return false;
  }
  user.alias = seed.alias;
  user.location = seed.location;
  user.level = seed.level;
  // The count was read before insertCall added this call: a new user goes from 0 to 1, one with 4
  // earlier calls to 5.
  user.callCount += 1;
  return loadPhones(book, user);
}

// Runs |attempt| again while it fails because another connection holds the
// book, until the busy timeout has passed. SQLite waits out most holds
// itself; some it reports at once (a new book whose journal another node is
// changing, a book another node is closing), and those are tried again.
template <typename Attempt>
bool whileLocked(CallerBook& book, Attempt attempt) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The attempt runs at least once and the clock is checked afterwards. An attempt that has
    // itself used up SQLite's busy timeout is therefore not repeated.
    if (attempt()) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    // The decision rests on the failure the attempt recorded in the book, so an attempt must set
    // it whenever it returns false. Anything but a lock ends the loop at once, as waiting would
    // not cure it.
    if (book.failure != BookFailure::locked ||
        waited >= std::chrono::milliseconds(bookBusyTimeoutMs)) {
      return false;
    }
    sqlite3_sleep(10);
  }
}

// Runs |steps| as one write transaction, rolled back when a step fails.
template <typename Steps>
bool inTransaction(CallerBook& book, Steps steps) {
  return whileLocked(book, [&] {
    // IMMEDIATE takes the write lock before the first read. With a plain BEGIN, steps that read
    // and then write could find the book changed in between and be refused the lock without any
    // wait.
    if (!execute(book, "BEGIN IMMEDIATE")) return false;
    if (steps() && execute(book, "COMMIT")) return true;
    // Needed after a COMMIT that failed as well, since a busy COMMIT leaves the transaction open
    // and the next BEGIN would fail. On a retry |steps| runs again from its beginning.
    sqlite3_exec(book.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  });
}

bool fileExists(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as not
  // there.
  return std::filesystem::exists(path, error);
}

// True when |path| names something other than a regular file (or a link to
// one): a FIFO would hold the door in its first read, a device or a
// directory is no book.
bool notARegularFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A path that does not exist gives false, so openBook can go on to create it. So does one whose
  // status cannot be read, which is left for SQLite to report.
  return std::filesystem::exists(status) &&
         !std::filesystem::is_regular_file(status);
}

}  // namespace

// Decodes UTF-8 by hand, one character a round, and gives one CP437 byte for each; what CP437
// lacks becomes a question mark. Malformed input is not rejected, but the reads stay within the
// text.
std::string utf8ToDoorText(std::string_view utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4. For the bytes C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9, the code point of e
    // acute.
    char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    // The second condition stops at the end of a text that was cut within a character; the outer
    // loop then ends as well, with |i| past the size.
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    const int byte = point < 0x80 ? int(point) : unicodeToCp437(point);
    text.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    i += std::size_t(length);
  }
  return text;
}

// Checks the path, connects, then sets up the connection and the schema. On failure the connection
// is closed again, while path, failure and detail stay for bookFailureText.
bool openBook(CallerBook& book, const std::string& path, bool create) {
  closeBook(book);
  book.path = path;
  book.failure = BookFailure::none;
  book.detail.clear();
  if (!create && !fileExists(path)) {
    book.failure = BookFailure::missing;
    book.detail = "no such file";
    return false;
  }
  if (notARegularFile(path)) {
    book.failure = BookFailure::notABook;
    book.detail = "not a regular file";
    return false;
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  const int code = sqlite3_open_v2(path.c_str(), &book.db, flags, nullptr);
  if (code != SQLITE_OK) {
    // The order matters: fail reads the message from the handle, which SQLite usually provides
    // even when opening fails and which must still be closed.
    fail(book, code);
    closeBook(book);
    return false;
  }
  sqlite3_extended_result_codes(book.db, 1);
  sqlite3_busy_timeout(book.db, bookBusyTimeoutMs);
  // WAL with synchronous NORMAL: a commit is not flushed to the disk on its
  // own, only at the checkpoints, so that a node holds the book for a moment
  // only. A power cut may lose the last calls, never the book.
  if (whileLocked(book, [&] {
        return setJournal(book) && execute(book, "PRAGMA foreign_keys = ON") &&
               execute(book, "PRAGMA synchronous = NORMAL") &&
               checkSchema(book);
      })) {
    return true;
  }
  sqlite3_close(book.db);
  book.db = nullptr;
  return false;
}

// May be called on a book that is not open, and twice in a row. It counts on all statements being
// finalized by then, which holds as each Statement is local to the function that uses it; SQLite
// refuses to close with one pending.
void closeBook(CallerBook& book) {
  if (book.db != nullptr) sqlite3_close(book.db);
  book.db = nullptr;
}

// Looks at the digits alone, so 555-5555 and 5555555 are judged alike. Placeholders are numbers
// with fewer than 7 digits, with one digit repeated, or with digits that count upwards.
bool isPlaceholderPhone(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 7) return true;
  bool same = true;
  bool counting = true;
  for (std::size_t i = 1; i < digits.size(); ++i) {
    same = same && digits[i] == digits[0];
    // The remainder lets the count run on from 9 to 0: in 7890123 the 9 is followed by (9 + 1) %
    // 10 = 0, so the whole number counts as a sequence.
    counting = counting && (digits[i] - '0') == (digits[i - 1] - '0' + 1) % 10;
  }
  return same || counting;
}

// The form in which names are compared: outer spaces cut, a to z made capital, so "  John doe "
// becomes "JOHN DOE". Inner spaces and accented letters stay. Stored keys were made by this rule,
// so changing it would leave known users unfound.
std::string nameKey(const std::string& name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = name.find_last_not_of(' ');
  std::string key = name.substr(first, last - first + 1);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// User, numbers and call are stored together or not at all. What |user| and |call| hold is
// meaningful just when this returns true.
bool beginCall(CallerBook& book, const BookSeed& seed, const std::string& time,
               int node, const std::string& number, BookUser& user,
               BookCall& call) {
  return inTransaction(book, [&] {
    return beginCallSteps(book, seed, time, node, number, user, call);
  });
}

bool addConfirmedPhone(CallerBook& book, int64_t userId, PhoneKind kind,
                       const std::string& number, const std::string& time) {
  return inTransaction(book, [&] {
    return insertPhone(book, userId, kind, number, true, time);
  });
}

namespace {

// An id that matches no row changes nothing and still counts as success, here and in
// finishCallStep.
bool storeLevelStep(CallerBook& book, int64_t userId, uint16_t level) {
  Statement statement;
  if (!prepare(book, statement, "UPDATE users SET level = ? WHERE id = ?")) {
    return false;
  }
  sqlite3_bind_int(statement.stmt, 1, level);
  sqlite3_bind_int64(statement.stmt, 2, userId);
  return run(book, statement);
}

bool finishCallStep(CallerBook& book, int64_t callId,
                    const std::string& number, const std::string& outcome) {
  Statement statement;
  if (!prepare(book, statement,
               "UPDATE calls SET number = ?, outcome = ? WHERE id = ?")) {
    return false;
  }
  bindDoorText(statement, 1, number);
  bindText(statement, 2, outcome);
  sqlite3_bind_int64(statement.stmt, 3, callId);
  return run(book, statement);
}

}  // namespace

bool storeLevel(CallerBook& book, int64_t userId, uint16_t level) {
  return inTransaction(book,
                       [&] { return storeLevelStep(book, userId, level); });
}

// Replaces the number given to beginCall as well as the outcome, so the caller must pass the
// number again even if it has not changed.
bool finishCall(CallerBook& book, int64_t callId, const std::string& number,
                const std::string& outcome) {
  return inTransaction(
      book, [&] { return finishCallStep(book, callId, number, outcome); });
}

bool findUsers(CallerBook& book, const std::string& name,
               std::vector<BookUser>& users) {
  Statement statement;
  const std::string sql =
      std::string(userColumns) +
      "WHERE ?1 = '' OR name_key = ?1 OR upper(trim(alias, ' ')) = ?1 "
      "ORDER BY name_key, user_number, id";
  if (!prepare(book, statement, sql.c_str())) return false;
  bindDoorText(statement, 1, nameKey(name));
  users.clear();
  bool done = false;
  while (step(book, statement, done)) {
    users.emplace_back();
    readUser(statement, users.back());
  }
  if (!done) return false;
  // The phones are read after the users are complete, so that a failure in either part makes the
  // whole search fail.
  for (BookUser& user : users) {
    if (!loadPhones(book, user)) return false;
  }
  return true;
}

// Newest first by id, not by the time text. The index on user and id serves both the filter and
// the order, so a long call history need not be sorted.
bool lastCalls(CallerBook& book, int64_t userId, int count,
               std::vector<BookCall>& calls) {
  Statement statement;
  if (!prepare(book, statement,
               "SELECT id, time, node, number, outcome FROM calls "
               "WHERE user_id = ? ORDER BY id DESC LIMIT ?")) {
    return false;
  }
  sqlite3_bind_int64(statement.stmt, 1, userId);
  sqlite3_bind_int(statement.stmt, 2, count);
  calls.clear();
  bool done = false;
  while (step(book, statement, done)) {
    BookCall call;
    call.id = sqlite3_column_int64(statement.stmt, 0);
    call.time = columnText(statement, 1);
    call.node = sqlite3_column_int(statement.stmt, 2);
    call.number = columnDoorText(statement, 3);
    call.outcome = columnText(statement, 4);
    calls.push_back(call);
  }
  return done;
}

// Deletes the phones rows alone; the users and their calls stay in the book. Search and deletion
// share one transaction, so no number can be added between them, and |users| keeps the lists as
// they were before for the sysop's report.
bool forgetPhones(CallerBook& book, const std::string& name,
                  std::vector<BookUser>& users, int& cleared) {
  cleared = 0;
  return inTransaction(book, [&] {
    if (!findUsers(book, name, users)) return false;
    for (const BookUser& user : users) {
      Statement statement;
      if (!prepare(book, statement, "DELETE FROM phones WHERE user_id = ?")) {
        return false;
      }
      sqlite3_bind_int64(statement.stmt, 1, user.id);
      if (!run(book, statement)) return false;
      cleared += sqlite3_changes(book.db);
    }
    return true;
  });
}

// Gives text without the program name or a line end, which the callers add. It reads just the
// stored path, failure and detail, so it also works after the book was closed.
std::string bookFailureText(const CallerBook& book) {
  const std::string& path = book.path;
  switch (book.failure) {
    case BookFailure::none:
      return "";
    case BookFailure::readOnly:
      return "cannot write the caller-ID book " + path +
             " (its file or directory is read-only: " + book.detail + ")";
    case BookFailure::notABook:
      return path + " is not a caller-ID book, or it is damaged (" +
             book.detail + ")";
    case BookFailure::locked:
      // The division drops fractions of a second: 2500 milliseconds would read as 2 seconds.
      return "the caller-ID book " + path + " stayed locked by another " +
             "program for " + std::to_string(bookBusyTimeoutMs / 1000) +
             " seconds";
    case BookFailure::newerSchema:
      return "the caller-ID book " + path + " was made by a newer release (" +
             book.detail + ")";
    case BookFailure::missing:
      return "there is no caller-ID book " + path;
    case BookFailure::other:
      break;
  }
  return "the caller-ID book " + path + " failed: " + book.detail;
}
