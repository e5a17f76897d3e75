// SPDX-License-Identifier: MIT
// The user record EXITINFO.BBS of any content, 2363 bytes or more (a
// shorter one ends the program by design, so short inputs are padded with
// zeros): verifyCaller takes its fields, answers the question when the
// numbers differ, writes the record back, and the user information screen
// shows what it took. The record written back must keep its size and every
// byte outside the fields the verifier owns.

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "support/bounded_text.h"
#include "verifier/logs.h"
#include "verifier/screens.h"
#include "verifier/verification.h"
#include "verifier/verifier_state.h"

namespace {

// The fields a verification may change: the comment, the data and voice
// numbers, the security level. Each string field with its length byte.
bool ownedByVerifier(std::size_t offset) {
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
  if (record.size() < exitInfoSize) record.resize(exitInfoSize, '\0');
  putFile("EXITINFO.BBS", record);
  putFile("VIPUSER.LST", (flags & 8) ? "\r\n" : "SOME SYSOP\r\n");

  startFuzzSession(flags & 4);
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
    if (written[i] != record[i] && !ownedByVerifier(i)) {
      propertyFailed("a byte the verifier does not own changed");
    }
  }
  removeFile("ACTIVITY.LOG");
  removeFile("CALLERS.LOG");
  return 0;
}
