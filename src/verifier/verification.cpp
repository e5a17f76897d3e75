// SPDX-License-Identifier: MIT
#include "verifier/verification.h"

#include <cstdint>

#include "door/output.h"
#include "door/prompts.h"
#include "door/screen_file.h"
#include "link/caller_link.h"
#include "support/text.h"
#include "verifier/book_record.h"
#include "verifier/lists.h"
#include "verifier/logs.h"
#include "verifier/records.h"
#include "verifier/screens.h"
#include "verifier/user_record.h"

namespace {

void logWithText(std::string_view label, std::string_view value) {
  Text text = label;
  text += value;
  logActivity(text);
}

// The confirmed number kept where the record is: the caller-ID book adds
// it to the user's numbers; EXITINFO.BBS is written back.
void keepConfirmedNumber() {
  if (bookPath().empty()) {
    writeExitInfo();
  } else {
    storeBookNumber(verifierRun.callerNumber.view());
  }
}

// The restricted level kept the same way.
void keepRestriction() {
  if (bookPath().empty()) {
    writeExitInfo();
  } else {
    storeBookLevel();
  }
}

// The record of the run: the caller's entry in the book, or EXITINFO.BBS.
void readUserRecord() {
  if (!bookPath().empty()) {
    readBookRecord();
    return;
  }
  readExitInfo();
  verifierRun.dataPhone = recordString(exitInfo, exitInfoField::dataPhone, 15);
  verifierRun.voicePhone =
      recordString(exitInfo, exitInfoField::voicePhone, 15);
  if (verifierConfig.checkedPhone == "V") {
    verifierRun.recordNumber = verifierRun.voicePhone;
  } else if (verifierConfig.checkedPhone == "D") {
    verifierRun.recordNumber = verifierRun.dataPhone;
  }

  // The name is taken with its length byte as it stands, even above 35.
  verifierRun.recordName = recordString(exitInfo, exitInfoField::name, 255);
  verifierRun.recordLocation =
      recordString(exitInfo, exitInfoField::location, 25);
  verifierRun.recordHandle = recordString(exitInfo, exitInfoField::handle, 35);
  verifierRun.securityLevel = recordWord(exitInfo, exitInfoField::security);
  verifierRun.callCount = recordWord(exitInfo, exitInfoField::callCount);
}

// The caller confirmed the received number as theirs.
void storeConfirmedNumber() {
  printPipedLine("");
  printPiped("|15                        Updating Your User Statistics");
  if (verifierConfig.checkedPhone == "V") {
    storeRecordString(exitInfo, exitInfoField::voicePhone, 15,
                      verifierRun.callerNumber);
    verifierRun.voicePhone = verifierRun.callerNumber;
    logActivity("User Updated their Voice Number");
    keepConfirmedNumber();
  } else if (verifierConfig.checkedPhone == "D") {
    storeRecordString(exitInfo, exitInfoField::dataPhone, 15,
                      verifierRun.callerNumber);
    verifierRun.dataPhone = verifierRun.callerNumber;
    logActivity("User Updated their Data Number");
    keepConfirmedNumber();
  } else {
    // Neither VOICE nor DATA is configured: there is no field to store the
    // number in, so the record stays as it is and the log tells the sysop.
    logActivity("User Confirmed their Number, but no phone field is configured");
  }
}

}  // namespace

void verifyCaller() {
  setColors(7, 0);
  readUserRecord();
  verifierRun.securityText = intToStr(verifierRun.securityLevel);

  logWithText("Users Security Level : ", verifierRun.securityText);
  verifierRun.recordNameUpper = upperCase(verifierRun.recordName);

  showHeaderBox();
  checkVipList();
  verifierRun.accessStatus = "Normal Access";

  if (verifierRun.vipUser) {
    verifierRun.accessStatus = "VIP Access";
  } else if (!(verifierRun.recordNumber == verifierRun.callerNumber)) {
    clearScreen();
    showAnsiFile("CIDNOTOK.ANS", false);
    printPipedLine("");
    printPipedLine("");
    fossilPurgeInput();
    Text question = "|10           Is |15";
    question += verifierRun.callerNumber.view();
    question += "|10 the number you usually call from? ";
    printPiped(question);
    if (askYesNo(true)) {
      verifierRun.confirmedNumber = true;
      storeConfirmedNumber();
    } else {
      logActivity("User Did Not Update their Phone Number");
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
  storeRecordString(exitInfo, exitInfoField::comment, 80, note);
  storeRecordWord(exitInfo, exitInfoField::security, verifierRun.securityLevel);
  keepRestriction();

  logWithText("Security Level Set to : ", level);
  verifierRun.accessStatus = "Access Restricted";
}
