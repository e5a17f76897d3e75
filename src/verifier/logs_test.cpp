// SPDX-License-Identifier: MIT
#include "verifier/logs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fake_platform.h"
#include "testing/node_fixture.h"
#include "verifier/verifier_state.h"

namespace {

// Checks the activity and caller logs byte for byte: entries go in through the public logging
// calls and the resulting files are read back. The fixture stops the fake clock at a fixed date
// and time, so whole lines, stamps included, can be compared. The header's rule is built here
// separately from the code under test, so a change to the header's layout shows up as a failure.
// The last test uses the reporting form, whose result tells a held log from a failed write.
const std::string logRule =
    "\xF9-" + std::string(70, '\xC4') + "-\xF9";

class Logs : public NodeDirectoryTest {
 protected:
  void SetUp() override {
    NodeDirectoryTest::SetUp();
    fake.clock.year = 1999;
    fake.clock.month = 12;
    fake.clock.day = 21;
    setFakeTime(14, 3, 22);
  }
};

// The year is taken modulo 100 and then padded: 2005 gives 5 and is shown as "05".
TEST_F(Logs, StampsHaveTwoDigitsEach) {
  EXPECT_EQ(dateStamp(), "12-21-99");
  EXPECT_EQ(timeStamp(), "14:03:22");
  fake.clock.year = 2005;
  fake.clock.month = 1;
  fake.clock.day = 5;
  setFakeTime(9, 7, 3);
  EXPECT_EQ(dateStamp(), "01-05-05");
  EXPECT_EQ(timeStamp(), "09:07:03");
  setFakeTime(0, 0, 0);
  EXPECT_EQ(timeStamp(), "00:00:00");
}

TEST_F(Logs, TheFirstEntryCreatesTheLogWithItsHeader) {
  logActivity("No CID Number received.");
  logActivity("Carrier Dropped on User");
  EXPECT_EQ(readFile(path("ACTIVITY.LOG")),
            logRule + "\r\n" +
                "  TOLVEN Activity Log Created on 12-21-99\r\n" + logRule +
                "\r\n" + "\r\n" +
                "> 12-21-99 14:03:22 TOL116  No CID Number received.\r\n" +
                "> 12-21-99 14:03:22 TOL116  Carrier Dropped on User\r\n");
  // Two characters at each end and 70 between them.
  EXPECT_EQ(logRule.size(), 74u);

  logCaller("555-123-4567    JOHN SMITH");
  EXPECT_EQ(readFile(path("CALLERS.LOG")),
            logRule + "\r\n" + "  TOLVEN Callers Log Created on 12-21-99\r\n" +
                logRule + "\r\n" + "\r\n" +
                "> 12-21-99 14:03:22 TOL116  555-123-4567    JOHN SMITH\r\n");
}

// A file that exists gets no header, even when it does not start with one.
TEST_F(Logs, AppendsToALogThatExists) {
  writeFile(path("ACTIVITY.LOG"), "older entries\r\n");
  logActivity("User has Normal Access");
  EXPECT_EQ(readFile(path("ACTIVITY.LOG")),
            "older entries\r\n"
            "> 12-21-99 14:03:22 TOL116  User has Normal Access\r\n");
}

// The stamps and the fixed parts take 2 + 8 + 1 + 8 + 9 = 28 characters, which leaves 255 - 28 =
// 227 for the text, so 13 of the 240 are lost. The line end is added after the cut and is never
// lost to it.
TEST_F(Logs, CutsTheLineAtTwoHundredFiftyFiveCharacters) {
  logActivity(std::string(240, 'x'));
  const std::vector<std::string> lines = fileLines(readFile(path("ACTIVITY.LOG")));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].size(), 255u);
  EXPECT_EQ(lines[4].substr(28), std::string(227, 'x'));
}

TEST_F(Logs, TheLastEntryOfARunLeavesAnEmptyLine) {
  logActivity("Normal Program Termination", true);
  const std::string log = readFile(path("ACTIVITY.LOG"));
  // The entry's 58 bytes are 28 before the text, 26 of text and 4 for the two line ends.
  EXPECT_EQ(log.substr(log.size() - 58),
            "> 12-21-99 14:03:22 TOL116  Normal Program Termination\r\n\r\n");
}

TEST_F(Logs, ControlBytesInATextBecomeVisibleAndTheEntryStaysOneLine) {
  struct {
    const char* name;
    std::string text;
    std::string logged;
  } const cases[] = {
      {"end-of-file mark", "JOHN\x1aSMITH", "JOHN?SMITH"},
      {"terminal title and clear",
       "\x1b]0;owned\x07\x1b[2J", "?]0;owned??[2J"},
      {"a line end and a forged entry",
       "X\r\n> 12-21-99 14:03:22 TOL116  FAKE",
       "X?\?> 12-21-99 14:03:22 TOL116  FAKE"},
      {"NUL, TAB, DEL", std::string("A\0B\tC\x7f", 6), "A?B?C?"},
      {"CP437 glyphs stay", "\xC4\xB3\x80\xFF", "\xC4\xB3\x80\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With both logs gone, each row starts new ones: four header lines, then the entry at index 4.
    std::remove(path("ACTIVITY.LOG").c_str());
    std::remove(path("CALLERS.LOG").c_str());
    logActivity(c.text);
    logCaller(c.text);
    for (const char* log : {"ACTIVITY.LOG", "CALLERS.LOG"}) {
      const std::vector<std::string> lines = fileLines(readFile(path(log)));
      ASSERT_EQ(lines.size(), 5u) << log;
      EXPECT_EQ(lines[4], "> 12-21-99 14:03:22 TOL116  " + c.logged) << log;
    }
  }
}

TEST_F(Logs, WritesIntoTheConfiguredDirectory) {
  ASSERT_EQ(mkdir(path("logs").c_str(), 0755), 0);
  // The file name is appended directly, so the setting must end with its separator.
  verifierConfig.logDirectory = "logs\\";
  logActivity("entry");
  EXPECT_EQ(logTexts(readFile(path("logs/ACTIVITY.LOG"))),
            std::vector<std::string>{"entry"});
  EXPECT_FALSE(pathExists(path("ACTIVITY.LOG")));
}

// The reporting form, for a program that must go on, writes the same entry
// and tells what kept it from writing instead of ending the program.
TEST_F(Logs, TheReportingFormSaysWhatKeptItFromWriting) {
  int error = 0;
  EXPECT_EQ(tryLogActivity("written", 1, error), LogWrite::written);
  EXPECT_EQ(logTexts(readFile(path("ACTIVITY.LOG"))),
            std::vector<std::string>{"written"});

  // Another node holds the log through every try.
  const int held = open(path("ACTIVITY.LOG").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // An flock lock belongs to the open file, not to the process, so this second opening can play
  // the other node within one test. Closing it releases the lock.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(tryLogActivity("held", 3, error), LogWrite::held);
  close(held);

  // The log does not exist there, so creating it fails before the tries at opening begin.
  verifierConfig.logDirectory = "missing\\";
  EXPECT_EQ(tryLogActivity("nowhere", 3, error), LogWrite::failed);
  EXPECT_EQ(error, 3) << "no such directory";
  // Neither the held nor the failed entry left anything in the first log.
  EXPECT_EQ(logTexts(readFile(path("ACTIVITY.LOG"))),
            std::vector<std::string>{"written"});
}

}  // namespace
