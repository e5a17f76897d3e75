// SPDX-License-Identifier: MIT
#include "verifier/verification.h"

#include <cstdint>

#include "door/output.h"
#include "door/prompts.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "link/caller_link.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "platform/system.h"
#include "support/text.h"
#include "terminal/cp437.h"
#include "verifier/caller_record.h"
#include "verifier/lists.h"
#include "verifier/logs.h"
#include "verifier/screens.h"
#include "verifier/verdict.h"
#include "verifier/verifier_state.h"

namespace {

void logWithText(std::string_view label, std::string_view value) {
  Text text = label;
  text += value;
  logActivity(text);
}

// What the run has put into the user record, for the verdict.
void noteWritten(RecordChange change) {
  noteRecordWritten(change, verifierRun.voicePhone, verifierRun.dataPhone,
                    verifierRun.securityLevel);
}

// The caller confirmed the received number as theirs.
void storeConfirmedNumber() {
  decideOutcome(Outcome::updated);
  printPipedLine("");
  printPiped("|15                        Updating Your User Statistics");
  if (verifierConfig.checkedPhone == "V") {
    verifierRun.voicePhone = verifierRun.callerNumber;
    logActivity("User Updated their Voice Number");
    callerRecordStore.storePhone(PhoneField::voice, verifierRun.callerNumber);
    noteWritten(RecordChange::voicePhone);
  } else if (verifierConfig.checkedPhone == "D") {
    verifierRun.dataPhone = verifierRun.callerNumber;
    logActivity("User Updated their Data Number");
    callerRecordStore.storePhone(PhoneField::data, verifierRun.callerNumber);
    noteWritten(RecordChange::dataPhone);
  } else {
    // Neither VOICE nor DATA is configured: there is no field to store the
    // number in, so the record stays as it is and the log tells the sysop.
    logActivity("User Confirmed their Number, but no phone field is configured");
  }
}

// The name the BBS knows the user by, for comparing: a-z folded, blanks
// at either end dropped.
Text comparableName(std::string_view name) { return upperCase(trimBlanks(name)); }

// True when |a| and |b| name the same user; an empty name names nobody.
bool sameUser(std::string_view a, std::string_view b) {
  const Text left = comparableName(a);
  return !left.empty() && left == comparableName(b);
}

// A BBS that writes no record for the door leaves whatever an earlier run,
// or another BBS, left there: a record of another user is neither taken as
// the caller's nor written.
// Synchronet copies a standard I/O door's standard error to the caller's
// screen as well as to its log; there the caller must not read another
// user's name.
bool errorReachesCaller() {
  std::string ignored;
  return launchOptions.linkKind == LinkKind::standardIo &&
         environmentValue("SBBSNODE", ignored);
}

[[noreturn]] void endOnRecordOfAnotherUser(const CallerRecord& record) {
  std::string owner = record.name.str();
  if (!record.alias.empty()) {
    owner += " (alias ";
    owner += record.alias.view();
    owner += ")";
  }
  const std::string caller(doorSession.caller.userName.view());
  const auto message = [&caller](std::string_view owner) {
    return "User record belongs to " + std::string(owner) +
           ", not to the caller " + caller + ": nothing changed";
  };
  logActivity(message(owner));
  printLocalPiped(message(owner) + "\r\n");
  if (errorReachesCaller()) {
    writeSystemLog("tolven", true,
                   "node " + std::to_string(doorSession.node.nodeNumber) +
                       ": " + withVisibleControls(message(owner)));
    reportStartupFailure(doorSession.node.nodeNumber,
                         message("another user"));
  } else {
    reportStartupFailure(doorSession.node.nodeNumber, message(owner));
  }
  endProgram(ExitCode::recordOfAnotherUser, EndCause::error);
}

void checkRecordIsTheCallers(const CallerRecord& record) {
  // In local mode the sysop types any name to try the door.
  if (doorSession.line.localLogin) return;
  const std::string_view dropNames[] = {doorSession.caller.userName,
                                        doorSession.caller.altUserName};
  for (std::string_view dropName : dropNames) {
    if (sameUser(record.name, dropName) || sameUser(record.alias, dropName)) {
      return;
    }
  }
  endOnRecordOfAnotherUser(record);
}

}  // namespace

void verifyCaller() {
  setColors(7, 0);
  CallerRecord record;
  callerRecordStore.read(record);
  checkRecordIsTheCallers(record);

  verifierRun.dataPhone = record.dataPhone;
  verifierRun.voicePhone = record.voicePhone;
  if (verifierConfig.checkedPhone == "V") {
    verifierRun.recordNumber = verifierRun.voicePhone;
  } else if (verifierConfig.checkedPhone == "D") {
    verifierRun.recordNumber = verifierRun.dataPhone;
  }

  verifierRun.recordName = record.name;
  verifierRun.recordLocation = record.location;
  verifierRun.recordHandle = record.alias;
  verifierRun.securityLevel = record.level;
  verifierRun.callCount = record.callCount;
  verifierRun.securityText = intToStr(verifierRun.securityLevel);
  noteRecordRead(verifierRun.voicePhone, verifierRun.dataPhone,
                 verifierRun.securityLevel);

  logWithText("Users Security Level : ", verifierRun.securityText);
  verifierRun.recordNameUpper = upperCase(verifierRun.recordName);

  showHeaderBox();
  checkVipList();
  verifierRun.accessStatus = "Normal Access";

  if (verifierRun.vipUser) {
    verifierRun.accessStatus = "VIP Access";
    decideOutcome(Outcome::vip);
  } else if (verifierRun.recordNumber == verifierRun.callerNumber) {
    decideOutcome(Outcome::match);
  } else {
    clearScreen();
    showAnsiFile("CIDNOTOK.ANS", false);
    printPipedLine("");
    printPipedLine("");
    linkPurgeInput();
    Text question = "|10           Is |15";
    question += verifierRun.callerNumber.view();
    question += "|10 the number you usually call from? ";
    printPiped(question);
    if (askYesNo(true)) {
      storeConfirmedNumber();
    } else {
      logActivity("User Did Not Update their Phone Number");
      decideOutcome(Outcome::restricted);
      restrictAccess();
    }
  }

  logWithText("User has ", verifierRun.accessStatus);
}

void restrictAccess() {
  const Text& level = verifierConfig.restrictedLevel;
  verifierRun.securityLevel =
      static_cast<uint16_t>(static_cast<uint32_t>(strToInt(level)) & 0xFFFF);

  Text note = "TOLVEN Changed Users Security From ";
  note += verifierRun.securityText.view();
  note += " to ";
  note += level.view();
  callerRecordStore.storeLevel(verifierRun.securityLevel, note);
  noteWritten(RecordChange::level);

  logWithText("Security Level Set to : ", level);
  verifierRun.accessStatus = "Access Restricted";
}
