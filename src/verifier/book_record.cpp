// SPDX-License-Identifier: MIT
// Tested in tests/book_test.cpp.
#include "verifier/book_record.h"

#include <cstdio>
#include <string>

#include "book/caller_book.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "support/text.h"
#include "verifier/caller_record.h"
#include "verifier/logs.h"
#include "verifier/verifier_state.h"
#include "verifier/verdict.h"

namespace {

CallerBook book;
BookUser user;
BookCall call;
bool callBegun = false;

// Local date and time as the book keeps them: YYYY-MM-DD HH:MM:SS.
std::string bookTime() {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  devices.clock.readDate(year, month, day);
  devices.clock.readTime(hour, minute, second);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year,
                month, day, hour, minute, second);
  return text;
}

// The book cannot be used: the sysop hears why (activity log, standard
// error or the system log, the local screen) and the run ends with its own
// code. Nothing of the run is kept in the book.
[[noreturn]] void endWithBookFailure() {
  const std::string text = bookFailureText(book);
  closeBook(book);
  callBegun = false;
  logActivity("Caller-ID Book Failed: " + text);
  endStartup("|12" + text + "\r\n", ExitCode::bookFailed);
}

BookSeed seedOfDropFile() {
  const DoorSession::Caller& caller = doorSession.caller;
  BookSeed seed;
  // A name typed at the local keyboard (/L) belongs to no BBS user number.
  seed.userNumber = doorSession.line.localLogin ? 0 : caller.userRecordNumber;
  seed.name = caller.userName.str();
  seed.alias = caller.altUserName.str();
  seed.location = caller.userLocation.str();
  seed.level = caller.securityLevel;
  seed.voicePhone = caller.userPhone.str();
  seed.dataPhone = caller.userDataPhone.str();
  return seed;
}

// The user's number of |kind| that the run shows: |callerNumber| when the
// user has it, else the newest.
std::string phoneOf(PhoneKind kind, std::string_view callerNumber) {
  std::string newest;
  for (const BookPhone& phone : user.phones) {
    if (phone.kind != kind) continue;
    if (phone.number == callerNumber) return phone.number;
    newest = phone.number;
  }
  return newest;
}

// The store's read: the user's entry. The checked number is the delivered
// one when the user has it already (confirmed, or from the drop file), so
// that a call from any of the user's numbers is not asked about.
void readBookRecord(CallerRecord& record) {
  const std::string_view number = verifierRun.callerNumber.view();
  record.name = user.name;
  record.alias = user.alias;
  record.location = user.location;
  record.voicePhone = phoneOf(PhoneKind::voice, number);
  record.dataPhone = phoneOf(PhoneKind::data, number);
  record.level = user.level;
  record.callCount = static_cast<uint16_t>(user.callCount);
}

void storeBookPhone(PhoneField field, std::string_view number) {
  if (!callBegun) return;
  const PhoneKind kind =
      field == PhoneField::data ? PhoneKind::data : PhoneKind::voice;
  BookPhone phone;
  phone.kind = kind;
  phone.number = number;
  phone.confirmed = true;
  if (!addConfirmedPhone(book, user.id, kind, phone.number, bookTime())) {
    endWithBookFailure();
  }
  user.phones.push_back(phone);
}

// The book keeps no note: the call's outcome says why the level fell.
void storeBookLevel(uint16_t level, std::string_view) {
  if (!callBegun) return;
  if (!storeLevel(book, user.id, level)) endWithBookFailure();
  user.level = level;
}

// Every end of a run that began its call: the number delivered and the
// outcome. A book that fails now ends the run as it would have at the
// start, so that a lost call is never an exit 0.
void finishBookCall(const Verdict& end) {
  if (!callBegun) return;
  const Text& number =
      end.callerNumber.empty() ? end.numberDelivered : end.callerNumber;
  std::string outcome(outcomeWord(end.outcome));
  if (outcome.empty()) outcome = "started";
  if (!finishCall(book, call.id, number.str(), outcome)) endWithBookFailure();
  closeBook(book);
  callBegun = false;
}

const CallerRecordStore bookStore = {readBookRecord, storeBookPhone,
                                     storeBookLevel, finishBookCall};

}  // namespace

const Text& bookPath() {
  static Text path;
  path = "";
  for (const std::string& word : launchOptions.arguments) {
    if (word.starts_with("--book=")) path = std::string_view(word).substr(7);
  }
  return path;
}

void beginBookCall() {
  if (bookPath().empty()) return;
  if (!openBook(book, bookPath().str(), true) ||
      !beginCall(book, seedOfDropFile(), bookTime(),
                 doorSession.node.nodeNumber, "", user, call)) {
    endWithBookFailure();
  }
  callBegun = true;
  callerRecordStore = bookStore;
}

void clearBookRecord() {
  closeBook(book);
  user = BookUser{};
  call = BookCall{};
  callBegun = false;
}
