// SPDX-License-Identifier: MIT
// The user record EXITINFO.BBS of any content, 2363 bytes or more (a
// shorter one ends the program by design, so short inputs are padded with
// zeros), or of exactly 903 bytes in the QuickBBS layout: verifyCaller takes
// its fields, answers the question when the numbers differ, writes the
// record back, and the user information screen shows what it took. The
// record written back must keep its size and every byte outside the fields
// the verifier owns. The caller is logged in locally, so any record is the
// caller's.

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/session.h"
#include "harness.h"
#include "support/bounded_text.h"
#include "verifier/logs.h"
#include "verifier/screens.h"
#include "verifier/verification.h"
#include "verifier/verifier_state.h"

namespace {

// The fields a verification may change: the comment, the data and voice
// numbers, the security level. Each string field with its length byte.
bool ownedByVerifier(std::size_t offset, bool quickBbs) {
  if (quickBbs) {
    return (offset >= quickBbsField::dataPhone &&
            offset <= quickBbsField::voicePhone + 12) ||
           offset == quickBbsField::security ||
           offset == quickBbsField::security + 1;
  }
  return (offset >= exitInfoField::comment &&
          offset <= exitInfoField::comment + 80) ||
         (offset >= exitInfoField::dataPhone &&
          offset <= exitInfoField::voicePhone + 15) ||
         offset == exitInfoField::security ||
         offset == exitInfoField::security + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool quickBbs = (flags & 32) != 0;
  if (quickBbs) {
    record.resize(quickBbsExitInfoSize, '\0');
  } else if (record.size() < exitInfoSize) {
    record.resize(exitInfoSize, '\0');
  }
  putFile("EXITINFO.BBS", record);
  putFile("VIPUSER.LST", (flags & 8) ? "\r\n" : "SOME SYSOP\r\n");

  startFuzzSession(flags & 4);
  doorSession.line.localLogin = true;
  static const char* const checked[] = {"V", "D", ""};
  verifierConfig.checkedPhone = checked[(flags & 3) % 3];
  verifierConfig.userFileDirectory = "";
  verifierConfig.logDirectory = "";
  verifierConfig.restrictedLevel = "10";
  verifierRun.callerNumber = "555-123-4567";
  queueLocalKeys((flags & 16) ? 'N' : 'Y', 1);
  queueLocalKeys('\r', 2);
  verifyCaller();

  Text entry = verifierRun.callerNumber;
  entry += "    ";
  entry += verifierRun.recordNameUpper.view();
  logCaller(entry);
  showUserInfo();

  const std::string written = getFile("EXITINFO.BBS");
  if (written.size() != record.size()) {
    propertyFailed("the record changed its size");
  }
  for (std::size_t i = 0; i < record.size(); i++) {
    if (written[i] != record[i] && !ownedByVerifier(i, quickBbs)) {
      propertyFailed("a byte the verifier does not own changed");
    }
  }
  removeFile("ACTIVITY.LOG");
  removeFile("CALLERS.LOG");
  return 0;
}
