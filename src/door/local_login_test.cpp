// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "door/local_login.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

// Starts each test from the door's defaults with a known sysop name. The name is set last so that
// neither reset can overwrite it, and prepare can be called again when a test needs another name.
class LocalLogin : public testing::Test {
 protected:
  void SetUp() override { prepare("The Sysop"); }
  void prepare(const char* sysopName) {
    resetProgramState();
    setDoorDefaults();
    doorSession.node.sysopName = sysopName;
  }
};

TEST_F(LocalLogin, TypedLineBecomesTheName) {
  // The backspace takes back the 'o', so "Jo\bhn" becomes "Jhn". Three spaces stay a name, Enter
  // alone takes the sysop's name even when that is empty, and of 40 typed digits the first 30 are
  // kept.
  const struct {
    const char* typed;
    const char* sysopName;
    std::string userName;
  } cases[] = {
      {"Bob Jones\r", "The Sysop", "Bob Jones"},
      {"Jo\bhn\r", "The Sysop", "Jhn"},
      {"\r", "The Sysop", "The Sysop"},
      {"\r", "", ""},
      {"   \r", "The Sysop", "   "},
      {"lower Case\r", "The Sysop", "lower Case"},
      {"0123456789012345678901234567890123456789\r", "S",
       "012345678901234567890123456789"},
  };
  for (const auto& c : cases) {
    // Repeated for each row, because the login before it has filled the session and the rows
    // differ in sysop name.
    prepare(c.sysopName);
    typeLocal(c.typed);
    loginLocally();
    EXPECT_EQ(doorSession.caller.userName.str(), c.userName) << c.typed;
  }
}

TEST_F(LocalLogin, StoresTheFixedValuesOfALocalCaller) {
  doorSession.caller.securityLevel = 0;
  // Values other than 0, so that the zeros checked below must have been written by the login.
  doorSession.line.comPort = 3;
  doorSession.line.baudRate = 2400;
  typeLocal("Bob\r");
  loginLocally();
  EXPECT_EQ(doorSession.caller.userRecordNumber, 1);
  EXPECT_EQ(doorSession.caller.altUserName.str(), "SysOp");
  EXPECT_EQ(doorSession.caller.userLocation.str(), "Somewhere");
  EXPECT_EQ(doorSession.time.timeLimitMinutes, 999);
  EXPECT_EQ(doorSession.line.comPort, 0);
  EXPECT_EQ(doorSession.line.baudRate, 0);
  EXPECT_EQ(doorSession.line.portBaudRate, 0);
  EXPECT_EQ(doorSession.caller.userPhone.str(), "(000)000-0000");
  EXPECT_EQ(doorSession.caller.birthDate.str(), "01/01/80");
  EXPECT_EQ(doorSession.caller.securityLevel, 0);
  EXPECT_TRUE(doorSession.line.localMode);
  // A local login must leave the caller's link alone: nothing sent and no port opened.
  EXPECT_TRUE(fake.line.sent.empty());
  EXPECT_FALSE(fake.line.opened);
}

TEST_F(LocalLogin, ScreenShowsRulesTitleAndPrompt) {
  // Something on the screen before: the login clears it.
  consoleWriteText("old text");
  typeLocal("Ann\r");
  loginLocally();

  const std::string rule =
      "\xF9-" + std::string(74, '\xC4') + "-\xF9";
  EXPECT_EQ(localRowText(1), rule);
  EXPECT_EQ(localRowText(2), "  local login");
  EXPECT_EQ(localRowText(3), rule);
  EXPECT_EQ(localRowText(4), "");
  // The prompt has no closing bracket: after the name comes a colour code and the line end.
  EXPECT_EQ(localRowText(5), "enter your name (or <enter> for The Sysop");
  EXPECT_EQ(localRowText(6), ":Ann");
  for (int column = 1; column <= 78; column++) {
    EXPECT_EQ(cellAttribute(column, 1), 8) << column;
    EXPECT_EQ(cellAttribute(column, 3), 8) << column;
  }
  // "l" grey, "ocal" white; "e" white, "nter" grey; "(" dark grey; the
  // sysop's name white; the colon dark grey and the typed name grey.
  EXPECT_EQ(cellAttribute(3, 2), 7);
  EXPECT_EQ(cellAttribute(4, 2), 15);
  EXPECT_EQ(cellAttribute(9, 2), 7);
  EXPECT_EQ(cellAttribute(1, 5), 15);
  EXPECT_EQ(cellAttribute(2, 5), 7);
  // Column 16 is the space after "name", still grey; the bracket follows at 17 and "or" at 18. The
  // sysop's name starts at 33, after "<enter> for ".
  EXPECT_EQ(cellAttribute(16, 5), 7);
  EXPECT_EQ(cellAttribute(17, 5), 8);
  EXPECT_EQ(cellAttribute(18, 5), 7);
  EXPECT_EQ(cellAttribute(33, 5), 15);
  EXPECT_EQ(cellAttribute(1, 6), 8);
  EXPECT_EQ(cellAttribute(2, 6), 7);
}

}  // namespace
