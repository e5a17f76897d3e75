// SPDX-License-Identifier: MIT
#include "verifier/book_record.h"

#include <cstdio>
#include <string>

#include "book/caller_book.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "support/text.h"
#include "verifier/logs.h"
#include "verifier/records.h"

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

PhoneKind checkedKind() {
  return verifierConfig.checkedPhone == "D" ? PhoneKind::data
                                            : PhoneKind::voice;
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
}

void readBookRecord() {
  const std::string_view number = verifierRun.callerNumber.view();
  verifierRun.voicePhone = phoneOf(PhoneKind::voice, number);
  verifierRun.dataPhone = phoneOf(PhoneKind::data, number);
  if (verifierConfig.checkedPhone == "V") {
    verifierRun.recordNumber = verifierRun.voicePhone;
  } else if (verifierConfig.checkedPhone == "D") {
    verifierRun.recordNumber = verifierRun.dataPhone;
  }
  verifierRun.recordName = user.name;
  verifierRun.recordHandle = user.alias;
  verifierRun.recordLocation = user.location;
  verifierRun.securityLevel = user.level;
  verifierRun.callCount = static_cast<uint16_t>(user.callCount);
}

void storeBookNumber(std::string_view number) {
  if (!callBegun) return;
  if (!addConfirmedPhone(book, user.id, checkedKind(), std::string(number),
                         bookTime())) {
    endWithBookFailure();
  }
}

void storeBookLevel() {
  if (!callBegun) return;
  if (!storeLevel(book, user.id, verifierRun.securityLevel)) {
    endWithBookFailure();
  }
}

void finishBookCall(std::string_view outcome) {
  if (!callBegun) return;
  if (!finishCall(book, call.id, verifierRun.callerNumber.str(),
                  std::string(outcome))) {
    endWithBookFailure();
  }
  closeBook(book);
  callBegun = false;
}

void clearBookRecord() {
  closeBook(book);
  user = BookUser{};
  call = BookCall{};
  callBegun = false;
}
