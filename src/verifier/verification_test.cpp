// SPDX-License-Identifier: MIT
#include "verifier/verification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/fake_platform.h"
#include "testing/node_fixture.h"
#include "verifier/verdict.h"
#include "verifier/verifier_state.h"

namespace {

// Runs verifyCaller and restrictAccess on files in the node's directory, with the caller's answer
// typed in advance. A case writes a user record to EXITINFO.BBS, sets the received number in
// verifierRun, makes the call and then checks what the run, the log, the record file or the
// verdict holds. Where the file is compared, the expected image is the original with just the
// changed fields patched in, so a stray write to another byte fails too. Order matters:
// callerNumber must be set before verifyCaller, and restrictAccess builds on the values that an
// earlier verifyCaller has read.
class VerifyCaller : public NodeDirectoryTest {
 protected:
  void SetUp() override {
    NodeDirectoryTest::SetUp();
    // A name that none of the records here carries, so a caller becomes a VIP just when a case
    // writes a list of its own.
    writeFile(path("VIPUSER.LST"), "Some Sysop\r\n");
  }
  std::vector<std::string> logged() const {
    return logTexts(readFile(path("ACTIVITY.LOG")));
  }
};

// One row of the table below: what is configured, received and typed, and what the run must leave
// behind. An empty optional means that field of the record must come out unchanged.
struct Settled {
  const char* title;
  /// The outcome the verdict records.
  const char* outcome;
  const char* checkedPhone;
  const char* received;
  // Whole content of VIPUSER.LST; an empty string leaves a list without names.
  const char* vipList;
  const char* answer;  // local keys for the question, empty when none asked
  std::optional<std::string> newVoice;
  std::optional<std::string> newData;
  // Set when the caller answers No; the test then expects the note in the comment field as well,
  // since restrictAccess stores both in one call.
  std::optional<uint16_t> newSecurity;
  const char* accessStatus;
  std::vector<std::string> log;
};

// Takes verifyCaller through match, VIP, Yes and No for each setting of checkedPhone. Enter alone
// takes the default Yes, while in " \r" the blank first moves the choice to No. The 17 characters
// of "1-555-999-0000-77" are cut to the 15 a phone field holds, which leaves "1-555-999-0000-" in
// the record and in the run.
TEST_F(VerifyCaller, SettlesTheCallersAccess) {
  const std::string note = "TOLVEN Changed Users Security From 50 to 10";
  const Settled cases[] = {
      {"match", "match", "V", "555-123-4567", "", "", {}, {}, {}, "Normal Access",
       {"Users Security Level : 50", "User has Normal Access"}},
      {"data match", "match", "D", "555-222-3333", "", "", {}, {}, {}, "Normal Access",
       {"Users Security Level : 50", "User has Normal Access"}},
      {"vip mismatch", "vip", "V", "555-999-0000", "JOHN SMITH\r\n", "", {}, {}, {},
       "VIP Access", {"Users Security Level : 50", "User has VIP Access"}},
      {"voice confirmed", "updated", "V", "555-999-0000", "", "\r", "555-999-0000", {},
       {}, "Normal Access",
       {"Users Security Level : 50", "User Updated their Voice Number",
        "User has Normal Access"}},
      {"data confirmed", "updated", "D", "555-999-0000", "", "y", {}, "555-999-0000", {},
       "Normal Access",
       {"Users Security Level : 50", "User Updated their Data Number",
        "User has Normal Access"}},
      {"long number confirmed", "updated", "V", "1-555-999-0000-77", "", "\r",
       "1-555-999-0000-", {}, {}, "Normal Access",
       {"Users Security Level : 50", "User Updated their Voice Number",
        "User has Normal Access"}},
      {"declined", "restricted", "V", "555-999-0000", "", "n", {}, {}, 10,
       "Access Restricted",
       {"Users Security Level : 50", "User Did Not Update their Phone Number",
        "Security Level Set to : 10", "User has Access Restricted"}},
      {"declined with the bar", "restricted", "V", "555-999-0000", "", " \r", {}, {}, 10,
       "Access Restricted",
       {"Users Security Level : 50", "User Did Not Update their Phone Number",
        "Security Level Set to : 10", "User has Access Restricted"}},
      // Neither VOICE nor DATA configured: every number is asked about and
      // a Yes has nowhere to go.
      {"no phone field, confirmed", "updated", "", "555-123-4567", "", "\r", {}, {}, {},
       "Normal Access",
       {"Users Security Level : 50",
        "User Confirmed their Number, but no phone field is configured",
        "User has Normal Access"}},
      {"no phone field, declined", "restricted", "", "555-123-4567", "", "n", {}, {}, 10,
       "Access Restricted",
       {"Users Security Level : 50", "User Did Not Update their Phone Number",
        "Security Level Set to : 10", "User has Access Restricted"}},
  };
  for (const Settled& c : cases) {
    SCOPED_TRACE(c.title);
    // GoogleTest calls SetUp once for the whole test, so the loop repeats it for each row; it also
    // rewrites VIPUSER.LST, hence the row's own list is written after it.
    SetUp();
    // The log is compared as a whole, so entries of an earlier row must not be in it.
    std::remove(path("ACTIVITY.LOG").c_str());
    const std::string original = userRecordImage(UserRecord{});
    writeFile(path("EXITINFO.BBS"), original);
    writeFile(path("VIPUSER.LST"), c.vipList);
    verifierConfig.checkedPhone = c.checkedPhone;
    verifierRun.callerNumber = c.received;
    // A key nobody should read stands in for the answer when no question
    // is due.
    const bool asked = *c.answer != '\0';
    typeLocal(asked ? c.answer : "Z");

    verifyCaller();

    std::string expected = original;
    if (c.newVoice) putRecordString(expected, recordOffset::voicePhone, *c.newVoice);
    if (c.newData) putRecordString(expected, recordOffset::dataPhone, *c.newData);
    if (c.newSecurity) {
      putRecordWord(expected, recordOffset::security, *c.newSecurity);
      putRecordString(expected, recordOffset::comment, note);
    }
    EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
    EXPECT_EQ(logged(), c.log);
    EXPECT_EQ(verifierRun.accessStatus, c.accessStatus);
    EXPECT_EQ(verifierRun.voicePhone, c.newVoice.value_or("555-123-4567"));
    EXPECT_EQ(verifierRun.dataPhone, c.newData.value_or("555-222-3333"));
    EXPECT_EQ(verifierRun.securityLevel, c.newSecurity.value_or(50));
    // restrictAccess changes securityLevel but not securityText, so a declined row ends with 10 in
    // the one and "50" in the other.
    EXPECT_EQ(verifierRun.securityText, "50");
    // A question must use up its keys, both of them for " \r"; without a question the "Z" must
    // still be waiting.
    EXPECT_EQ(fake.keyboard.keys.size(), asked ? 0u : 1u);
    // The verdict: its outcome, and the record before and after.
    EXPECT_EQ(outcomeWord(verdict.outcome), c.outcome);
    EXPECT_EQ(verdict.voicePhoneBefore, "555-123-4567");
    EXPECT_EQ(verdict.dataPhoneBefore, "555-222-3333");
    EXPECT_EQ(verdict.levelBefore, 50);
    // The verdict is given the run's values after the read and again after each write, so the two
    // must agree at the end whether or not anything changed.
    EXPECT_EQ(verdict.voicePhoneAfter, verifierRun.voicePhone);
    EXPECT_EQ(verdict.dataPhoneAfter, verifierRun.dataPhone);
    EXPECT_EQ(verdict.levelAfter, verifierRun.securityLevel);
  }
}

// 65535 is the highest level 16 bits can hold and must not turn negative in securityText. The
// empty alias names nobody, so the caller has to be found by the name, with a-z folded.
TEST_F(VerifyCaller, TakesTheRecordsValues) {
  UserRecord record;
  record.name = "john q. smith";
  record.handle = "";
  record.security = 65535;
  record.callCount = 0;
  std::string image = userRecordImage(record);
  writeFile(path("EXITINFO.BBS"), image);
  verifierRun.callerNumber = "555-123-4567";
  doorSession.caller.userName = "JOHN Q. SMITH";

  verifyCaller();

  EXPECT_EQ(verifierRun.recordName, "john q. smith");
  EXPECT_EQ(verifierRun.recordNameUpper, "JOHN Q. SMITH");
  EXPECT_EQ(verifierRun.recordHandle, "");
  EXPECT_EQ(verifierRun.recordLocation, "Springfield, IL");
  EXPECT_EQ(verifierRun.recordNumber, "555-123-4567");
  EXPECT_EQ(verifierRun.securityLevel, 65535);
  EXPECT_EQ(verifierRun.securityText, "65535");
  EXPECT_EQ(verifierRun.callCount, 0);
  EXPECT_FALSE(verifierRun.vipUser);
}

// The length byte says 40 though the field holds 35, so the name runs on into the location field:
// its length byte and first four characters. Such a name no longer equals the caller's, which is
// why the caller goes by the alias here.
TEST_F(VerifyCaller, TakesANameLengthAboveThirtyFiveAsItStands) {
  std::string image = userRecordImage(UserRecord{});
  image[recordOffset::name] = char(40);
  writeFile(path("EXITINFO.BBS"), image);
  verifierRun.callerNumber = "555-123-4567";
  doorSession.caller.userName = "Johnny";  // the record's alias
  verifyCaller();
  EXPECT_EQ(verifierRun.recordName, image.substr(recordOffset::name + 1, 40));
}

// Besides the drop file's user name, its second name (DOOR32.SYS's alias)
// finds the record; under a local login (/L) any typed name does.
TEST_F(VerifyCaller, TakesTheRecordForTheSecondNameOrALocalLogin) {
  const struct {
    const char* title;
    const char* userName;
    const char* altUserName;
    bool localLogin;
  } cases[] = {
      {"second name", "Mary Jones", " john smith", false},
      {"local login", "Anybody", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    writeFile(path("EXITINFO.BBS"), userRecordImage(UserRecord{}));
    doorSession.caller.userName = c.userName;
    doorSession.caller.altUserName = c.altUserName;
    doorSession.line.localLogin = c.localLogin;
    verifierRun.callerNumber = "555-123-4567";
    // A record refused as another user's would end the program inside this call. The second name
    // matches once its leading blank is dropped and its letters are folded; a local login returns
    // before names are compared.
    verifyCaller();
    EXPECT_EQ(outcomeWord(verdict.outcome), "match");
  }
}

// Adds nothing to its base; it gives the restrictAccess tests a suite name of their own.
class RestrictAccess : public VerifyCaller {};

// The level is stored as a number but noted as written. A trailing blank or a word reads as 0, and
// 65546 keeps its low 16 bits, 65546 - 65536 = 10. The note's fixed part takes 41 characters of
// the 80 in the comment field, so 39 of the 49 digits in the last row remain.
TEST_F(RestrictAccess, StoresTheLevelAndANoteOfTheChange) {
  const struct {
    const char* level;
    uint16_t security;
    std::string note;
  } cases[] = {
      {"10", 10, "TOLVEN Changed Users Security From 50 to 10"},
      {" 10", 10, "TOLVEN Changed Users Security From 50 to  10"},
      {"10 ", 0, "TOLVEN Changed Users Security From 50 to 10 "},
      {"ten", 0, "TOLVEN Changed Users Security From 50 to ten"},
      {"65546", 10, "TOLVEN Changed Users Security From 50 to 65546"},
      {"", 0, "TOLVEN Changed Users Security From 50 to "},
      {"1234567890123456789012345678901234567890123456789", 0,
       "TOLVEN Changed Users Security From 50 to "
       "123456789012345678901234567890123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    SetUp();
    std::remove(path("ACTIVITY.LOG").c_str());
    const std::string original = userRecordImage(UserRecord{});
    writeFile(path("EXITINFO.BBS"), original);
    verifierRun.callerNumber = "555-123-4567";
    // The number matches, so this call restricts nobody; it is needed because "From 50" in the
    // note comes from the securityText it fills.
    verifyCaller();
    verifierConfig.restrictedLevel = c.level;

    restrictAccess();

    std::string expected = original;
    putRecordWord(expected, recordOffset::security, c.security);
    putRecordString(expected, recordOffset::comment, c.note);
    EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
    ASSERT_LE(c.note.size(), 80u);
    EXPECT_EQ(verifierRun.securityLevel, c.security);
    EXPECT_EQ(verifierRun.accessStatus, "Access Restricted");
    // The log also repeats the configured text: "65546" is logged although the record gets 10.
    EXPECT_EQ(logged().back(), std::string("Security Level Set to : ") + c.level);
  }
}

// Both notes say "From 50" because securityText keeps the level read at the start; taken from
// securityLevel, the second would read "From 10 to 10" and lose the caller's former level. The
// voice number confirmed earlier must survive both writes.
TEST_F(RestrictAccess, ASecondRestrictionWritesTheSameNoteAgain) {
  const std::string original = userRecordImage(UserRecord{});
  writeFile(path("EXITINFO.BBS"), original);
  verifierRun.callerNumber = "555-999-0000";
  typeLocal("y");
  verifyCaller();  // confirms the new voice number
  restrictAccess();
  restrictAccess();

  std::string expected = original;
  putRecordString(expected, recordOffset::voicePhone, "555-999-0000");
  putRecordWord(expected, recordOffset::security, 10);
  putRecordString(expected, recordOffset::comment,
                  "TOLVEN Changed Users Security From 50 to 10");
  EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
}

}  // namespace
