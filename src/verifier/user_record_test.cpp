// SPDX-License-Identifier: MIT
#include "verifier/user_record.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "testing/node_fixture.h"
#include "verifier/verifier_state.h"

namespace {

// Exercises the user record's file access and its field helpers, comparing whole images so that a
// single stray byte fails a test. The file tests write an EXITINFO.BBS, load it with readExitInfo,
// change the global exitInfo in memory, call writeExitInfo and read the file back. The read has to
// come first, because the write finds the run's changes by comparing exitInfo with the copy kept
// at the last read or write. The RecordFields test needs no file and works on a local record.
class UserRecordFile : public NodeDirectoryTest {};

// The length is passed explicitly because a record may hold zero bytes, at which a plain C string
// would stop.
std::string blockText() {
  return std::string(reinterpret_cast<const char*>(exitInfo.bytes),
                     exitInfoSize);
}

TEST_F(UserRecordFile, ReadsAndWritesTheWholeBlock) {
  UserRecord record;
  const std::string original = userRecordImage(record);
  writeFile(path("EXITINFO.BBS"), original);

  readExitInfo();
  EXPECT_EQ(blockText(), original);

  storeRecordString(exitInfo, exitInfoField::voicePhone, 15, "555-999-0000");
  writeExitInfo();

  std::string expected = original;
  putRecordString(expected, recordOffset::voicePhone, "555-999-0000");
  EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
}

TEST_F(UserRecordFile, KeepsTheBytesAfterTheRecord) {
  const std::string original = userRecordImage(UserRecord{});
  // The 17 extra bytes never enter exitInfo, as the read takes only the layout's size, so the
  // write itself must carry them over.
  writeFile(path("EXITINFO.BBS"), original + "TRAILING BBS DATA");
  readExitInfo();
  storeRecordWord(exitInfo, exitInfoField::security, 10);
  writeExitInfo();

  std::string expected = original;
  putRecordWord(expected, recordOffset::security, 10);
  EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected + "TRAILING BBS DATA");
}

// Another node wrote the record after this run read it: the write reads it
// again and puts only this run's change on it.
TEST_F(UserRecordFile, AWriteKeepsWhatAnotherRunWroteSinceTheRead) {
  const std::string original = userRecordImage(UserRecord{});
  writeFile(path("EXITINFO.BBS"), original);
  readExitInfo();

  std::string otherRun = original;
  putRecordString(otherRun, recordOffset::comment, "restricted elsewhere");
  putRecordWord(otherRun, recordOffset::security, 10);
  writeFile(path("EXITINFO.BBS"), otherRun);

  // Only the voice number now differs from the copy kept at the read. The comment and level still
  // equal that copy, so the write leaves the other run's values in the file.
  storeRecordString(exitInfo, exitInfoField::voicePhone, 15, "555-999-0000");
  writeExitInfo();
  std::string expected = otherRun;
  putRecordString(expected, recordOffset::voicePhone, "555-999-0000");
  EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
  EXPECT_EQ(blockText(), expected);

  // A second write of the run carries on from there.
  storeRecordWord(exitInfo, exitInfoField::security, 20);
  // The first write made the merged record the new basis for comparison, so here only the level
  // differs and the other run's comment survives again.
  writeExitInfo();
  putRecordWord(expected, recordOffset::security, 20);
  EXPECT_EQ(readFile(path("EXITINFO.BBS")), expected);
}

TEST_F(UserRecordFile, FindsTheFileInTheConfiguredDirectory) {
  ASSERT_EQ(mkdir(path("bbs").c_str(), 0755), 0);
  writeFile(path("bbs/EXITINFO.BBS"), userRecordImage(UserRecord{}));
  // The setting must end in its separator, since exitInfoPath just appends the file name.
  verifierConfig.userFileDirectory = "bbs\\";
  readExitInfo();
  EXPECT_EQ(recordString(exitInfo, exitInfoField::name, 255), "John Smith");
}

TEST_F(UserRecordFile, EndsWithTheDosErrorWhenTheRecordCannotBeRead) {
  ASSERT_EQ(mkdir(path("short").c_str(), 0755), 0);
  // One byte short of the 2363 that the RemoteAccess layout needs.
  writeFile(path("short/EXITINFO.BBS"), std::string(2362, 'x'));

  verifierConfig.userFileDirectory = "short\\";
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test program.
  EXPECT_EXIT(readExitInfo(), ::testing::ExitedWithCode(100), "");
  // Only exactly 903 bytes are the QuickBBS layout; a byte more or less is
  // a short RemoteAccess record.
  for (std::size_t size : {902u, 904u}) {
    writeFile(path("short/EXITINFO.BBS"), std::string(size, 'x'));
    EXPECT_EXIT(readExitInfo(), ::testing::ExitedWithCode(100), "") << size;
  }
  verifierConfig.userFileDirectory = ".\\";
  EXPECT_EXIT(readExitInfo(), ::testing::ExitedWithCode(2), "");
  verifierConfig.userFileDirectory = "nosuch\\";
  EXPECT_EXIT(readExitInfo(), ::testing::ExitedWithCode(3), "");
}

TEST(RecordFields, TakeAndStoreStringsByTheirLengthByte) {
  ExitInfoRecord record;
  for (std::size_t i = 0; i < exitInfoSize; ++i) record.bytes[i] = 'a' + i % 26;

  // A length byte above the capacity: the name runs on into the next field,
  // the other strings are cut to what the verifier holds.
  record.bytes[exitInfoField::name] = 40;
  EXPECT_EQ(recordString(record, exitInfoField::name, 255).size(), 40u);
  record.bytes[exitInfoField::location] = 30;
  EXPECT_EQ(recordString(record, exitInfoField::location, 25).size(), 25u);
  record.bytes[exitInfoField::handle] = 0;
  EXPECT_EQ(recordString(record, exitInfoField::handle, 35), "");

  const ExitInfoRecord before = record;
  // Seventeen characters for a capacity of 15: the last two are dropped and the length byte
  // becomes 15.
  storeRecordString(record, exitInfoField::voicePhone, 15,
                    "1-555-123-4567-89");
  EXPECT_EQ(recordString(record, exitInfoField::voicePhone, 15),
            "1-555-123-4567-");
  storeRecordString(record, exitInfoField::voicePhone, 15, "ABC");
  EXPECT_EQ(record.bytes[exitInfoField::voicePhone], 3);
  // The field's bytes after the new length keep what they held.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes) +
                            exitInfoField::voicePhone + 1,
                        15),
            "ABC55-123-4567-");
  // The field takes 16 bytes, its length byte and 15 characters; everything outside must match the
  // snapshot.
  for (std::size_t i = 0; i < exitInfoSize; ++i) {
    if (i < exitInfoField::voicePhone || i > exitInfoField::voicePhone + 15) {
      ASSERT_EQ(record.bytes[i], before.bytes[i]) << i;
    }
  }

  // Stored only after the loop above, which would otherwise report the changed level bytes as
  // stray writes.
  storeRecordWord(record, exitInfoField::security, 0xABCD);
  EXPECT_EQ(record.bytes[exitInfoField::security], 0xCD);
  EXPECT_EQ(record.bytes[exitInfoField::security + 1], 0xAB);
  EXPECT_EQ(recordWord(record, exitInfoField::security), 0xABCD);
}

}  // namespace
