// SPDX-License-Identifier: MIT
#include "verifier/caller_id.h"

#include <gtest/gtest.h>

#include "door/output.h"
#include "platform/fake_platform.h"
#include "testing/node_fixture.h"
#include "verifier/verifier_state.h"

namespace {

// In "A=B=C=D=E" the third sign is at index 5, so the value starts at index 7 and is "=E": later
// signs belong to the value. Blanks at the end stay, as "x " shows.
TEST(CallerIdValue, IsTheTextTwoCharactersAfterTheThirdEqualsSign) {
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"DATE = 1221  TIME = 1403  NMBR = 5551234567", "5551234567"},
      // The character after the "=" is always skipped, a digit too.
      {"DATE = 1221  TIME = 1403  NMBR =5551234567", "551234567"},
      {"DATE = 1221  TIME = 1403  NMBR = P", "P"},
      {"A=B=C=D=E", "=E"},
      {"A=B=C= x ", "x "},
      {"A=B=C= ", ""},
      {"A=B=C=", ""},
      {"DATE = 1221  NMBR = 5551234567", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callerIdValue(c.line), c.value) << c.line;
  }
}

// The rows sit on the edges of the rule: 999998 against 999999, and leading zeros, which add
// length but no value. A blank behind the digits spoils a number while blanks in front do not.
// "$FFFFFF" is not decimal, so it can pass only through strToInt.
TEST(ClassifyCallerId, SortsValuesIntoPrivateNoNumberAndNumber) {
  const struct {
    const char* value;
    CallerIdKind kind;
  } cases[] = {
      {"P", CallerIdKind::privateNumber},
      {"p", CallerIdKind::privateNumber},
      {"PRIVATE", CallerIdKind::noNumber},
      {"P ", CallerIdKind::noNumber},
      {"", CallerIdKind::noNumber},
      {"OUT OF AREA", CallerIdKind::noNumber},
      {"999999", CallerIdKind::number},
      {"999998", CallerIdKind::noNumber},
      {"5551234567 ", CallerIdKind::noNumber},
      {"  5551234567", CallerIdKind::number},
      {"-5551234", CallerIdKind::noNumber},
      // Too large for 32 bits, yet plainly a number.
      {"15551234567", CallerIdKind::number},
      {"+15551234567", CallerIdKind::number},
      {"99999999999999999999", CallerIdKind::number},
      {"-15551234567", CallerIdKind::noNumber},
      {"0000000001234567", CallerIdKind::number},
      {"00000000000999998", CallerIdKind::noNumber},
      {"$FFFFFF", CallerIdKind::number},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyCallerId(c.value), c.kind) << '"' << c.value << '"';
  }
}

// The ten-digit masks show the 16-bit test. "0001234567" reads as 1234567, whose low 16 bits are
// 54919, so it is returned as it is; "0000065536" reads as 65536, whose low 16 bits are 0, so 555
// replaces its first three digits.
TEST(FormatPhoneNumber, PadsDashesAndPutsTheAreaCodeInFront) {
  const struct {
    const char* mask;
    const char* areaCode;
    const char* text;
    const char* result;
  } cases[] = {
      {"XXX-XXX-XXXX", "555", "1234567", "555-123-4567"},
      {"XXX-XXX-XXXX", "", "1234567", "000-123-4567"},
      {"XXX-XXX-XXXX", "1", "1234567", "100-123-4567"},
      {"XXX-XXXX", "555", "1234567", "555-4567"},
      {"XXX-XXXX", "", "1234567", "123-4567"},
      // Without dashes the padded digits read as a number: no area code,
      // unless their low 16 bits are all zero.
      {"XXXXXXXXXX", "555", "1234567", "0001234567"},
      {"XXXXXXXXXX", "555", "0065536", "5550065536"},
      {"XXXXXXXXXX", "555", "0000000", "5550000000"},
      // A dash beyond the mask's digit positions is not copied.
      {"XXX-", "", "1234567", "1234567"},
      {"-XXX", "555", "1234567", "-1234567"},  // the dash reads as a sign
      // An area code as long as the text replaces all of it.
      {"XXX-X", "55555", "12", "55555"},
      {"", "555", "1234567", "1234567"},
  };
  for (const auto& c : cases) {
    verifierConfig.phoneMask = c.mask;
    verifierConfig.areaCode = c.areaCode;
    // Starts from other colours, so the checks below show that formatPhoneNumber itself sets 15 on
    // 0.
    setColors(7, 1);
    EXPECT_EQ(formatPhoneNumber(c.text), c.result)
        << c.mask << " / " << c.areaCode << " / " << c.text;
    EXPECT_EQ(currentForeground(), 15);
    EXPECT_EQ(currentBackground(), 0);
  }
}

class AcquireCallerId : public NodeDirectoryTest {
 protected:
  // Leaves out waits under 100 ms, so the rows need to list only the one-second wait of the
  // no-number case.
  std::vector<int> longWaits() const {
    std::vector<int> waits;
    for (int ms : fake.clock.waits) {
      if (ms >= 100) waits.push_back(ms);
    }
    return waits;
  }
};

// The second line of the first file has three "=" of its own and must not be read. "12345" is
// below 999999: it counts as no number, yet callerNumber keeps it unformatted. In the number rows
// the 555 of the result is the configured area code, since only the last seven digits are used.
TEST_F(AcquireCallerId, SetsTheRunFromTheFirstLine) {
  const struct {
    const char* file;
    const char* callerNumber;
    bool privateNumber;
    bool noNumber;
    std::vector<std::string> log;
    std::vector<int> waits;
  } cases[] = {
      {"DATE = 1221  TIME = 1403  NMBR = 5551234567\r\nNEXT = 1 = 2 = 3\r\n",
       "555-123-4567", false, false, {}, {}},
      {"DATE = 1221  TIME = 1403  NMBR = 15559876543\r\n", "555-987-6543",
       false, false, {}, {}},
      {"DATE = 1221  TIME = 1403  NMBR = p\r\n", "p", true, false,
       {"Phone Number is Private or Blocked."}, {}},
      {"DATE = 1221  TIME = 1403  NMBR = 12345\r\n", "12345", false, true,
       {"No CID Number received."}, {1000}},
      {"NMBR = 5551234567\r\n", "", false, true, {"No CID Number received."},
       {1000}},
      {"", "", false, true, {"No CID Number received."}, {1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Runs the fixture's set-up again for each row, on top of the call gtest makes, so that flags
    // set by one row do not reach the next.
    SetUp();
    writeFile(path("CALLERID.TXT"), c.file);
    // The log is compared whole, so entries of an earlier row must be gone.
    std::remove(path("ACTIVITY.LOG").c_str());
    // The key has to be waiting before the call, because the closing pause of a withheld or
    // missing number happens inside acquireCallerId.
    typeLocal("\r");

    acquireCallerId();

    EXPECT_EQ(verifierRun.callerNumber, c.callerNumber);
    EXPECT_EQ(verifierRun.privateNumber, c.privateNumber);
    EXPECT_EQ(verifierRun.noNumber, c.noNumber);
    // The carrier is to be dropped in both cases without a usable number, and in no other.
    EXPECT_EQ(verifierRun.dropCarrier, c.privateNumber || c.noNumber);
    EXPECT_EQ(logTexts(readFile(path("ACTIVITY.LOG"))), c.log);
    EXPECT_EQ(longWaits(), c.waits);
  }
}

TEST_F(AcquireCallerId, EndsWithCodeZeroWhenTheFileIsMissing) {
  verifierConfig.callerIdFile = "NOSUCH.TXT";
  // The call runs in a child process, since it ends the program. The child's files stay on disk,
  // so the next line can still tell that it wrote no activity log.
  EXPECT_EXIT(acquireCallerId(), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(pathExists(path("ACTIVITY.LOG")));
}

}  // namespace
