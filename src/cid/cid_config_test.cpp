// SPDX-License-Identifier: MIT
#include "cid/cid_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks parseCidConfig on a good configuration and on one with a mistake in nearly every line,
// comparing the kept entries and the exact problem messages, and looks up entries with lineForTty
// by both forms of a tty name.
TEST(CidConfig, ReadsLinesWordsAndComments) {
  std::vector<std::string> problems;
  const std::vector<CidLine> lines = parseCidConfig(
      "# modem lines\n"
      "ttyS0 /home/bbs/node1/TOLVE1.CFG reject-bad-numbers  # node 1\r\n"
      "\n"
      "/dev/ttyS1\t/home/bbs/node2/TOLVE2.CFG reject-withheld reject-bad-numbers\n"
      "ttyUSB0 /home/bbs/node3/TOLVE3.CFG",
      "cid.conf", problems);
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].tty, "ttyS0");
  EXPECT_EQ(lines[0].doorConfigFile, "/home/bbs/node1/TOLVE1.CFG");
  EXPECT_TRUE(lines[0].rejectBadNumbers);
  EXPECT_FALSE(lines[0].rejectWithheld);
  EXPECT_EQ(lines[0].lineNumber, 2);
  EXPECT_EQ(lines[1].tty, "ttyS1");
  // The optional words stand in the other order here than the checks for them in the parser; their
  // order does not matter.
  EXPECT_TRUE(lines[1].rejectBadNumbers && lines[1].rejectWithheld);
  EXPECT_EQ(lines[2].doorConfigFile, "/home/bbs/node3/TOLVE3.CFG");
  EXPECT_FALSE(lines[2].rejectBadNumbers || lines[2].rejectWithheld);
  // The comment line and the empty line are counted, and the last line is read though no newline
  // ends it.
  EXPECT_EQ(lines[2].lineNumber, 5);

  // Compares addresses: the result is the element in |lines|, not a copy.
  EXPECT_EQ(lineForTty(lines, "/dev/ttyS1"), &lines[1]);
  EXPECT_EQ(lineForTty(lines, "ttyUSB0"), &lines[2]);
  EXPECT_EQ(lineForTty(lines, "ttyS2"), nullptr);
}

TEST(CidConfig, NamesTheFileAndLineOfEachProblem) {
  std::vector<std::string> problems;
  const std::vector<CidLine> lines = parseCidConfig(
      "ttyS0\n"
      "ttyS1 node2/TOLVE2.CFG\n"
      "ttyS2 /bbs/TOLVE3.CFG reject-bad-number\x1b[2J\n"
      "ttyS2 /bbs/TOLVE4.CFG\n"
      "/dev/ /bbs/TOLVE5.CFG\n"
      "/dev//dev/ttyS3 /bbs/TOLVE6.CFG\n"
      "/dev//dev/ttyS3 /bbs/TOLVE7.CFG\n",
      "/etc/tolven/cid.conf", problems);
  // No message quotes the line: a file that was never a configuration
  // (one with passwords in it) shows nothing of itself.
  const std::vector<std::string> expected = {
      "/etc/tolven/cid.conf:1: no door configuration file after the tty",
      "/etc/tolven/cid.conf:2: the door configuration file is not an "
      "absolute path",
      "/etc/tolven/cid.conf:3: word 3 is not known",
      "/etc/tolven/cid.conf:4: the tty is already on line 3",
      "/etc/tolven/cid.conf:5: the first word names no tty",
      "/etc/tolven/cid.conf:7: the tty is already on line 6",
  };
  EXPECT_EQ(problems, expected);
  // A line with an unknown word is used without it; the second ttyS2 is not.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].doorConfigFile, "/bbs/TOLVE3.CFG");
  EXPECT_FALSE(lines[0].rejectBadNumbers);
}

}  // namespace
