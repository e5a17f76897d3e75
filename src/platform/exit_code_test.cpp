// SPDX-License-Identifier: MIT
#include "platform/exit_code.h"

#include <gtest/gtest.h>

namespace {

// Checks the words exitCodeMeaning gives for sample codes, then the numbering of the door's table
// and of the attach client's.
TEST(ExitCodeMeaning, NamesEveryEndTheDoorChooses) {
  struct Case {
    int code;
    std::string_view meaning;
  } cases[] = {
      {0, "normal end"},
      {3, "directory not found"},
      {exitNumber(ExitCode::carrierLost), "carrier lost"},
      {exitNumber(ExitCode::backToBbs), "caller sent back to the BBS"},
      {exitNumber(ExitCode::outOfMemory), "not enough memory"},
      {130, "ended by SIGINT"},
      {143, "ended by SIGTERM"},
      {137, "ended by a signal"},
      {42, "a code the command line chose"},
  };
  // 137 is 128 + 9: it has no row, so it is cut down to 128 and gets the general signal words. 42
  // is below 128 and in no row, so it falls through to the last answer.
  for (const Case& c : cases) {
    EXPECT_EQ(exitCodeMeaning(c.code), c.meaning) << "code " << c.code;
  }
}

// A number listed twice would hide its second meaning.
TEST(ExitCodeMeaning, TableListsEachNumberOnceInOrder) {
  // Starting at -1 lets the first number, 0, pass the strict comparison.
  int previous = -1;
  for (const ExitCodeMeaning& entry : exitCodeMeanings) {
    EXPECT_GT(entry.number, previous) << "twice or out of order: " << entry.number;
    EXPECT_FALSE(entry.meaning.empty()) << entry.number;
    previous = entry.number;
  }
  // The attach client's table: each of its codes once, and no other.
  int code = 0;
  for (const ExitCodeMeaning& entry : attachExitMeanings) {
    EXPECT_EQ(entry.number, code++) << "the client's codes run 0, 1, 2 ...";
    EXPECT_FALSE(entry.meaning.empty()) << entry.number;
  }
  // Ties the table's length to the last enumerator: stopped is 7, so eight rows must have been
  // counted.
  EXPECT_EQ(code, static_cast<int>(AttachExit::stopped) + 1);
}

}  // namespace
