// SPDX-License-Identifier: MIT
#include "verifier/verifier_config.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "testing/node_fixture.h"
#include "verifier/verifier_state.h"

namespace {

class ReadVerifierConfig : public NodeDirectoryTest {
 protected:
  // A configuration of four door lines and then |lines|.
  void writeConfig(const std::string& name,
                   const std::vector<std::string>& lines) {
    std::string text = "3\r\n.\\\r\nSysop\r\nBBS\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    writeFile(path(name), text);
  }
};

TEST_F(ReadVerifierConfig, TakesLinesFiveToFourteen) {
  writeConfig("TOLVE1.CFG", {"C:\\CID\\CALLERID.TXT", "C:\\UNUSED",
                             "C:\\LOGS", "C:\\BBS\\", "voice",
                             "xxx-xxx-xxxx", "555", " 10 ", "x", "y"});
  readVerifierConfig();
  EXPECT_EQ(verifierConfig.callerIdFile, "C:\\CID\\CALLERID.TXT");
  EXPECT_EQ(verifierConfig.logDirectory, "C:\\LOGS\\");
  EXPECT_EQ(verifierConfig.userFileDirectory, "C:\\BBS\\");
  EXPECT_EQ(verifierConfig.checkedPhone, "V");
  EXPECT_EQ(verifierConfig.phoneMask, "XXX-XXX-XXXX");
  EXPECT_EQ(verifierConfig.areaCode, "555");
  EXPECT_EQ(verifierConfig.restrictedLevel, " 10 ");
}

TEST_F(ReadVerifierConfig, ComparesThePhoneWordWhole) {
  const struct {
    const char* line;
    const char* checked;
  } cases[] = {
      {"VOICE", "V"}, {"voice", "V"}, {"Data", "D"},  {"DATA", "D"},
      {"VOICE ", ""}, {" DATA", ""},  {"V", ""},      {"", ""},
  };
  for (const auto& c : cases) {
    writeConfig("TOLVE1.CFG", {"", "", "", "", c.line});
    // The settings are not reset between rows, so "VOICE " after "DATA" also shows that a word not
    // recognised clears the "D" left before it.
    readVerifierConfig();
    EXPECT_EQ(verifierConfig.checkedPhone, c.checked) << '"' << c.line << '"';
  }
}

TEST_F(ReadVerifierConfig, EndsDirectoriesInABackslashWhateverTheirLength) {
  // Long enough to show that the added backslash is not cut off.
  const std::string hundred(100, 'D');
  const struct {
    std::string line;
    std::string directory;
  } cases[] = {
      {"C:\\LOGS", "C:\\LOGS\\"},
      {"C:\\LOGS\\", "C:\\LOGS\\"},
      // An empty line is the node's own directory, never the root.
      {"", ""},
      {"/home/bbs/logs", "/home/bbs/logs\\"},
      {hundred, hundred + "\\"},
  };
  for (const auto& c : cases) {
    writeConfig("TOLVE1.CFG", {"", "", c.line, c.line});
    readVerifierConfig();
    EXPECT_EQ(verifierConfig.logDirectory, c.directory) << c.line;
    EXPECT_EQ(verifierConfig.userFileDirectory, c.directory) << c.line;
  }
}

TEST_F(ReadVerifierConfig, KeepsTheFirstFifteenCharactersOfTheMask) {
  // The mask has 20 characters; the first 15 end two places after the third dash.
  writeConfig("TOLVE1.CFG",
              {"", "", "", "", "", "xxx-xxx-xxxx-xxxxxxx"});
  readVerifierConfig();
  EXPECT_EQ(verifierConfig.phoneMask, "XXX-XXX-XXXX-XX");
}

TEST_F(ReadVerifierConfig, AcceptsAFileOfOnlyTheDoorLines) {
  writeConfig("TOLVE1.CFG", {});
  // Reading past the end of the file gives empty settings, not an error.
  readVerifierConfig();
  EXPECT_EQ(verifierConfig.callerIdFile, "");
  EXPECT_EQ(verifierConfig.logDirectory, "");
  EXPECT_EQ(verifierConfig.userFileDirectory, "");
  EXPECT_EQ(verifierConfig.checkedPhone, "");
  EXPECT_EQ(verifierConfig.phoneMask, "");
  EXPECT_EQ(verifierConfig.restrictedLevel, "");
}

TEST_F(ReadVerifierConfig, ReadsTheFileOfTheSessionsNode) {
  // Both files exist, so reading the wrong node's would show as "ONE.TXT".
  writeConfig("TOLVE1.CFG", {"ONE.TXT"});
  writeConfig("TOLVE12.CFG", {"TWELVE.TXT"});
  doorSession.node.nodeNumber = 12;
  readVerifierConfig();
  EXPECT_EQ(verifierConfig.callerIdFile, "TWELVE.TXT");
}

TEST_F(ReadVerifierConfig, EndsWithCodeFourWhenTheFileIsMissing) {
  doorSession.node.nodeNumber = 7;
  // The call ends the program, so EXPECT_EXIT runs it in a child process; the empty pattern
  // accepts whatever is written to standard error.
  EXPECT_EXIT(readVerifierConfig(), ::testing::ExitedWithCode(4), "");
}

}  // namespace
