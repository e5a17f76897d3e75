// SPDX-License-Identifier: MIT
#include "verifier/lists.h"

#include <gtest/gtest.h>

#include "testing/node_fixture.h"
#include "verifier/verifier_state.h"

namespace {

// Exercises the three screening lists at two levels: first the comparison of a single line with a
// record, fed from tables, then the checks that read whole files from a test directory. The file
// checks share the global verifierRun. SetUp fills in the record fields, each check compares its
// list with them and sets its own flag, and the expectations read the flags. A missing list ends
// the program, so that case expects an exit code instead of a flag.
TEST(ListEntries, VipLinesMatchTheNameWithoutRegardToCase) {
  const struct {
    const char* line;
    const char* name;
    bool matches;
  } cases[] = {
      {"john smith", "John Smith", true},
      {"JOHN SMITH", "john smith", true},
      {"John Smith ", "John Smith", false},
      {" John Smith", "John Smith", false},
      {"", "", true},
      {"", "John Smith", false},
      // Only a-z change case: an accented letter stays what it is.
      {"j\x81rgen", "J\x81RGEN", true},
      {"\x81", "\x9A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vipEntryMatches(c.line, c.name), c.matches)
        << '"' << c.line << "\" / \"" << c.name << '"';
  }
}

// Name and alias are alternatives: "johnny" misses "John Smith" but hits the alias "JOHNNY". An
// empty line equals an empty alias, so it hits a record that has a name and no alias, and misses
// once the alias is "Johnny".
TEST(ListEntries, BadNameLinesMatchTheRecordInAnyCase) {
  const struct {
    const char* line;
    const char* name;
    const char* handle;
    bool matches;
  } cases[] = {
      {"john smith", "JOHN SMITH", "", true},
      {"john smith", "John Smith", "", true},
      {"JOHN SMITH", "john smith", "", true},
      {"johnny", "John Smith", "JOHNNY", true},
      {"JOHNNY", "John Smith", "sysop1", false},
      {"SYSOP1", "John Smith", "sysop1", true},
      {"J\x94RG", "j\x94rg", "", true},  // only a-z fold
      {"J\x99RG", "j\x94rg", "", false},
      {"", "John Smith", "", true},
      {"", "John Smith", "Johnny", false},
      {"JOHN SMITH ", "JOHN SMITH", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badNameEntryMatches(c.line, c.name, c.handle), c.matches)
        << '"' << c.line << "\" / \"" << c.name << "\" / \"" << c.handle
        << '"';
  }
}

TEST(ListEntries, BadNumberLinesMatchInTheReceivedNumbersShape) {
  // The two-argument comparison takes its mask and area code from here, so both must be set before
  // the first call. With them "1234567" gains 555 and becomes 555-123-4567, the received number.
  verifierConfig.phoneMask = "XXX-XXX-XXXX";
  verifierConfig.areaCode = "555";
  const struct {
    const char* line;
    bool matches;
  } cases[] = {
      {"5551234567", true},
      {"1234567", true},
      {"9991234567", true},  // the area code replaces what stands first
      {"5551234568", false},
      {"5551234567 ", false},
      {"", false},
      {"555-123-4567", true},  // written as the callers log shows it
      {"555-123-4568", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badNumberEntryMatches(c.line, "555-123-4567"), c.matches)
        << '"' << c.line << '"';
  }
}

class ScreeningLists : public NodeDirectoryTest {
 protected:
  // The base fixture is set up first, so nothing it does can overwrite the record values filled in
  // here.
  void SetUp() override {
    NodeDirectoryTest::SetUp();
    verifierRun.recordName = "John Smith";
    verifierRun.recordHandle = "JOHNNY";
    verifierRun.callerNumber = "555-123-4567";
  }
};

// In the row with byte 26 the entry after the mark is not seen, so the expected result is no hit.
TEST_F(ScreeningLists, ReadEveryLineOfTheFile) {
  const struct {
    const char* file;
    bool hit;
  } cases[] = {
      {"Someone\r\njohn smith\r\nSomeone Else\r\n", true},
      {"john smith\r\n\r\n", true},
      {"Someone\r\njohn smith", true},  // no line end after the last entry
      {"Someone\r\n\x1ajohn smith\r\n", false},
      {"", false},
      // Line feeds alone end lines too.
      {"Someone\njohn smith\n", true},
      {"Someone\r\n", false},
  };
  for (const auto& c : cases) {
    writeFile(path("VIPUSER.LST"), c.file);
    writeFile(path("BADNAMES.LST"), c.file);
    std::string numbers(c.file);
    // The loop ends because the digits put in never contain the name searched for. Both are 10
    // characters long.
    for (std::size_t at; (at = numbers.find("john smith")) != std::string::npos;) {
      numbers.replace(at, 10, "5551234567");
    }
    writeFile(path("NUMBERS.BAD"), numbers);

    // All flags start as true, so a row that expects false also proves that the check clears its
    // flag.
    verifierRun.vipUser = verifierRun.badName = verifierRun.badNumber = true;
    checkVipList();
    verifierRun.recordName = "JOHN SMITH";
    checkBadNames();
    // Put back for the next row, whose VIP check runs first.
    verifierRun.recordName = "John Smith";
    checkBadNumbers();
    EXPECT_EQ(verifierRun.vipUser, c.hit) << c.file;
    EXPECT_EQ(verifierRun.badName, c.hit) << c.file;
    EXPECT_EQ(verifierRun.badNumber, c.hit) << c.file;
  }
}

TEST_F(ScreeningLists, AnEmptyLineIsAnEntry) {
  writeFile(path("VIPUSER.LST"), "\r\n");
  writeFile(path("BADNAMES.LST"), "\r\n");
  verifierRun.recordName = "";
  verifierRun.recordHandle = "";
  checkVipList();
  checkBadNames();
  EXPECT_TRUE(verifierRun.vipUser);
  EXPECT_TRUE(verifierRun.badName);
}

// EXPECT_EXIT runs each call in a child process, so the program's end does not end the tests. No
// list has been written here, and the exit code differs by list: 0 for VIP, 1 for names, 2 for
// numbers.
TEST_F(ScreeningLists, EndTheProgramWhenAListIsMissing) {
  EXPECT_EXIT(checkVipList(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(checkBadNames(), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(checkBadNumbers(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
