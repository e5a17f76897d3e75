// SPDX-License-Identifier: MIT
#pragma once

// The caller-ID book: the door's own record of the BBS's users, for BBSes
// that keep no phone numbers or take none back. One SQLite file, shared by
// every node: each user (the drop file's user number with the name), the
// numbers the user called from and confirmed, and every call.
//
// Texts go in and come out as the door holds them (CP437 bytes) and are
// kept as UTF-8, so that the file reads right in any SQLite tool. Times are
// local times "YYYY-MM-DD HH:MM:SS", as the caller gives them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

/// The schema this release writes and reads (PRAGMA user_version). A book of
/// a later schema is refused; an earlier one is migrated on open.
constexpr int bookSchemaVersion = 1;

/// How long a door waits for another node's hold on the book.
constexpr int bookBusyTimeoutMs = 5000;

/// Why the book could not be used.
enum class BookFailure {
  none,
  /// The file or its directory cannot be written (or created).
  readOnly,
  /// The file is no SQLite database, or a damaged one, or holds tables
  /// that are not a book's.
  notABook,
  /// Another program held the book through the whole busy timeout.
  locked,
  /// The book was made by a later release (a higher schema version).
  newerSchema,
  /// The file does not exist (--show and --forget do not create one).
  missing,
  /// Anything else SQLite reported.
  other,
};

/// An open book, or the reason it failed.
struct CallerBook {
  sqlite3* db = nullptr;
  std::string path;
  BookFailure failure = BookFailure::none;
  /// SQLite's own words for the last failure.
  std::string detail;
};

/// Which of the user's two numbers a phone is, as the drop file and the
/// verifier's VOICE or DATA setting name them.
enum class PhoneKind : char { voice = 'V', data = 'D' };

/// A number of a user, and how it came into the book.
struct BookPhone {
  PhoneKind kind = PhoneKind::voice;
  std::string number;
  /// True when the caller confirmed it; false when seeded from the drop file.
  bool confirmed = false;
  std::string since;
};

/// One user of the BBS as the book keeps them.
struct BookUser {
  int64_t id = 0;
  /// The drop file's user number; 0 when the drop file has none.
  uint32_t userNumber = 0;
  std::string name;
  std::string alias;
  std::string location;
  uint16_t level = 0;
  std::string firstCall;
  /// Calls in the book, this one included once it is begun.
  int32_t callCount = 0;
  /// Oldest first.
  std::vector<BookPhone> phones;
};

/// What the drop file says of the caller: what a new entry is seeded with,
/// and what each call brings up to date (alias, location, level).
struct BookSeed {
  uint32_t userNumber = 0;
  std::string name;
  std::string alias;
  std::string location;
  uint16_t level = 0;
  /// The drop file's numbers; placeholders are left out by beginCall.
  std::string voicePhone;
  std::string dataPhone;
};

/// One call in the book.
struct BookCall {
  int64_t id = 0;
  std::string time;
  int node = 0;
  /// The number as delivered (formatted), "P" for a withheld one.
  std::string number;
  /// One word; "started" until the call's end is written.
  std::string outcome;
};

/// Opens the book at |path|, creating it with its schema when |create| and
/// it does not exist; WAL journal, foreign keys on, the busy timeout set.
/// False with book.failure set when it cannot be used.
bool openBook(CallerBook& book, const std::string& path, bool create);
void closeBook(CallerBook& book);

/// True for what BBSes write in place of a phone for users who gave none:
/// empty text, fewer than seven digits, one digit repeated (00-0000-0000)
/// or the digits counting up (123-456-7890).
bool isPlaceholderPhone(const std::string& phone);

/// The key a name is matched by: a-z in upper case, blanks trimmed.
std::string nameKey(const std::string& name);

/// In one transaction: finds the user of |seed| (the same user number and
/// name key), or adds one seeded with its name, alias, location, level and
/// real phones; brings alias, location and level up to date; and adds a
/// call "started" at |time| on |node| from |number|. Fills |user| (with its
/// phones) and |call|.
bool beginCall(CallerBook& book, const BookSeed& seed, const std::string& time,
               int node, const std::string& number, BookUser& user,
               BookCall& call);

/// Adds |number| as a confirmed number of |kind| of user |userId| (no
/// change when it is there already).
bool addConfirmedPhone(CallerBook& book, int64_t userId, PhoneKind kind,
                       const std::string& number, const std::string& time);

/// The user's level as the run leaves it.
bool storeLevel(CallerBook& book, int64_t userId, uint16_t level);

/// Writes the number delivered and the outcome of the call.
bool finishCall(CallerBook& book, int64_t callId, const std::string& number,
                const std::string& outcome);

/// The users whose name or alias has the key of |name| (every user when
/// |name| is empty), by name, each with their phones.
bool findUsers(CallerBook& book, const std::string& name,
               std::vector<BookUser>& users);

/// The last |count| calls of user |userId|, newest first.
bool lastCalls(CallerBook& book, int64_t userId, int count,
               std::vector<BookCall>& calls);

/// Removes every number of the users |findUsers| gives for |name|, in one
/// transaction. |cleared| is the number of phones removed.
bool forgetPhones(CallerBook& book, const std::string& name,
                  std::vector<BookUser>& users, int& cleared);

/// UTF-8 |utf8| as the door's CP437 text; '?' for what CP437 lacks. (The
/// book keeps door texts as UTF-8; the sysop types UTF-8.)
std::string utf8ToDoorText(std::string_view utf8);

/// What went wrong, in one line for the sysop, naming the book's path.
std::string bookFailureText(const CallerBook& book);
