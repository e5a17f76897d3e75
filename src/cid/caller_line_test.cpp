// SPDX-License-Identifier: MIT
#include "cid/caller_line.h"

#include <gtest/gtest.h>

#include "support/text.h"
#include "verifier/caller_id.h"

namespace {

// Checks the value written to the caller-ID file for many forms of caller ID, and that the door's
// own functions, callerIdValue and classifyCallerId, read a written line back as the same value
// and kind.
struct ValueCase {
  const char* callerId;
  const char* value;
};

TEST(CallerIdFileValue, KeepsDigitsAndNamesEverythingElse) {
  // A plus is kept only in front, so 1+5551234567 gives O. So do separators without a digit, and a
  // run of 33 digits.
  const ValueCase cases[] = {
      {"5551234567", "5551234567"},
      {"+1 (555) 123-4567", "+15551234567"},
      {"555.123.4567", "5551234567"},
      {"P", "P"},
      {"p", "P"},
      {"O", "O"},
      {"none", "O"},
      {"", "O"},
      {"PRIVATE", "O"},
      {"555ABC4567", "O"},
      {"1+5551234567", "O"},
      {"- ( ) .", "O"},
      {"123456789012345678901234567890123", "O"},
      // A network caller's address is no number, though its dots are
      // separators in a number.
      {"192.168.1.20", "O"},
      {"10.0.0.1", "O"},
      {"2001:db8::1", "O"},
      {"::ffff:10.0.0.1", "O"},
      {"1.555.123.4567", "15551234567"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(callerIdFileValue(c.callerId), c.value) << c.callerId;
  }
}

TEST(CallerIdFileLine, IsReadBackByTheDoorAsItsValue) {
  // One-digit month, day, hour and minute, so that each field needs its leading zero.
  const std::string line = callerIdFileLine("+15551234567", 1, 5, 9, 7);
  EXPECT_EQ(line, "DATE = 0105  TIME = 0907  NMBR = +15551234567\r\n");
  // The door reads the first line without its line end.
  const std::string first = line.substr(0, line.size() - 2);
  EXPECT_EQ(callerIdValue(first), "+15551234567");
  EXPECT_EQ(classifyCallerId(callerIdValue(first)), CallerIdKind::number);
  // 34 is the length without CR LF: 11 for the date, 13 for the time, 9 for the NMBR label and 1
  // for the value.
  EXPECT_EQ(classifyCallerId(callerIdValue(
                callerIdFileLine("P", 12, 31, 23, 59).substr(0, 34))),
            CallerIdKind::privateNumber);
  EXPECT_EQ(classifyCallerId(callerIdValue(
                callerIdFileLine("O", 12, 31, 23, 59).substr(0, 34))),
            CallerIdKind::noNumber);
}

}  // namespace
