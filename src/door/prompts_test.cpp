// SPDX-License-Identifier: MIT
#include "door/prompts.h"
#include "door/screen_file.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "door/status_line.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/node_fixture.h"
#include "testing/session_fixture.h"
#include "testing/vterm_screen.h"

namespace {

// Runs the pause prompt, the yes/no bar and the More prompt on a fake platform and compares what
// the caller was sent with what the local screen shows. A test starts a session, queues keys,
// makes the call and then reads the sent bytes, the cursor and the screen cells. Where colours or
// erased text matter, the sent bytes are also fed to a test terminal, so the caller's view is
// checked as a picture. Restarting the session inside a loop gives each table entry its own output
// to compare.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    count++;
  }
  return count;
}

TEST(PressAnyKey, ShowsThePromptAndTakesOneKey) {
  startTestSession(false);
  typeFromCaller("ab");
  pressAnyKey();
  EXPECT_EQ(visibleText(fake.line.sent), "[paused]");
  EXPECT_EQ(localRowText(1), "[paused]");
  // The prompt fills columns 1 to 8 and no line end follows it, so the cursor rests on column 9.
  EXPECT_EQ(cursorColumn(), 9);
  // Two keys were queued and one is left, so the second stays available to the next reader.
  EXPECT_EQ(fake.line.typed.size(), 1u);
}

struct BarCase {
  const char* name;
  bool yesPreselected;
  std::string keys;  // from the caller
  bool answer;
  // Drawings after the first one. A space and then "y" makes two: the space moves to No, and "y"
  // moves back to Yes before answering.
  int redraws;
};

const BarCase barCases[] = {
    {"Enter at once", true, "\r", true, 0},
    {"Enter with No preselected", false, "\r", false, 0},
    {"Right flips", true, "\x1b[C\r", false, 1},
    {"Left flips", true, "\x1b[D\r", false, 1},
    {"space flips twice", true, "  \r", true, 2},
    {"n answers at once", true, "n", false, 1},
    {"N answers at once", true, "N", false, 1},
    {"y after a flip", true, " y", true, 2},
    {"other keys change nothing", true, "x7\x1b[A\x1b[B\x1bq\r", true, 0},
};

// The bar as both screens show it: " Yes " then " No ", the lit half black
// on light grey, the other dark grey on black, and a black block after it.
void expectBar(bool yesLit, const TestTerminal& terminal) {
  const uint8_t lit = 0x70, unlit = 0x08;
  EXPECT_EQ(terminal.rowText(1), " Yes  No \xDB");
  EXPECT_EQ(localRowText(1), " Yes  No \xDB");
  for (int column = 1; column <= 9; column++) {
    SCOPED_TRACE(column);
    // The comparison picks the lit half for either answer. With Yes lit, column 3 gives true ==
    // true and is lit; with No lit, column 7 gives false == false and is lit.
    const uint8_t expected = (column <= 5) == yesLit ? lit : unlit;
    EXPECT_EQ(terminal.attribute(column, 1), expected);
    EXPECT_EQ(cellAttribute(column, 1), expected);
  }
  // The mask keeps just the background bits of the caller's cell, while the local cell must match
  // in full.
  EXPECT_EQ(terminal.attribute(10, 1) & 0x70, 0x00);
  EXPECT_EQ(cellAttribute(10, 1), 0x00);
}

TEST(AskYesNo, KeysMoveAndAnswerTheBar) {
  for (const BarCase& c : barCases) {
    SCOPED_TRACE(c.name);
    startTestSession(false);
    typeFromCaller(c.keys);

    EXPECT_EQ(askYesNo(c.yesPreselected), c.answer);

    const std::string& sent = fake.line.sent;
    // Three bytes save the cursor and nine blanks follow, as wide as the two halves of the bar: 5
    // + 4 columns.
    EXPECT_EQ(sent.substr(0, 12), "\x1b[s         ");
    // Each drawing first restores the saved cursor, so the restores number one for the first
    // drawing plus one for each redraw.
    EXPECT_EQ(occurrences(sent, "\x1b[u"), 1u + c.redraws);
    EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
    TestTerminal terminal;
    terminal.feed(sent);
    expectBar(c.answer, terminal);
    EXPECT_EQ(textAttr, 0x07);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_TRUE(fake.line.typed.empty());
  }
}

TEST(AskYesNo, StatusLineToggleLeavesTheBarWaiting) {
  startTestSession(false);
  doorSession.status.statusLineEnabled = true;
  doorSession.caller.userName = "Jo Caller";
  drawStatusLine(true);
  // Taken before the help replaces the line, so the last checks can tell that the second toggle
  // brought back the same text.
  const std::string status = localRowText(25);
  typeLocalScan(44);
  fake.onWait = [] {
    // The readings are matched exactly: the help opened by the first scan code is seen at 300 ms,
    // closed at 500 ms, and the caller answers at 1000 ms. The space moves the bar from Yes to No,
    // hence the false result.
    if (fake.clock.nowMs == 500) typeLocalScan(44);
    if (fake.clock.nowMs == 300) {
      EXPECT_EQ(localRowText(25).substr(0, 15), "  alt-c / chat ");
    }
    if (fake.clock.nowMs == 1000) typeFromCaller(" \r");
  };
  EXPECT_FALSE(askYesNo(true));
  EXPECT_EQ(localRowText(25), status);
  EXPECT_FALSE(doorSession.status.sysopHelpShown);
}

class MorePrompt : public testing::Test {
 protected:
  void SetUp() override { startTestSession(false); }

  // A screen file of |count| lines "Line 01" ... ended by CR LF.
  std::string linesFile(int count) {
    std::string bytes;
    for (int i = 1; i <= count; i++) bytes += lineText(i) + "\r\n";
    return dir.write("LINES.ANS", bytes);
  }

  static std::string lineText(int i) {
    return std::string("Line ") + (i < 10 ? "0" : "") + std::to_string(i);
  }

  static std::string visibleLines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; i++) text += lineText(i) + "<CR><LF>";
    return text;
  }

  TempDirectory dir;
};

TEST_F(MorePrompt, EndKeysStopTheDisplayWithALineBreak) {
  for (const char* key : {"n", "N", "\x1b"}) {
    SCOPED_TRACE(key);
    startTestSession(false);
    typeFromCaller(key);
    showAnsiFile(linesFile(30), true);
    EXPECT_EQ(visibleText(fake.line.sent),
              visibleLines(1, 22) + "-- More [Y/n]?<CR><LF>");
  }
}

TEST_F(MorePrompt, OtherKeysEraseThePromptAndGoOn) {
  for (const char* key : {"\r", "y", "x", " "}) {
    SCOPED_TRACE(key);
    startTestSession(false);
    typeFromCaller(key);
    showAnsiFile(linesFile(30), true);
    EXPECT_EQ(visibleText(fake.line.sent),
              visibleLines(1, 22) + "-- More [Y/n]?" + visibleLines(23, 30));

    // The rest starts on the prompt's row, and the prompt is gone on both
    // screens.
    TestTerminal terminal;
    terminal.feed(fake.line.sent);
    for (const std::string& screen :
         {terminal.screenText(), localScreenText()}) {
      EXPECT_EQ(screen.find("More"), std::string::npos);
      EXPECT_NE(screen.find("Line 22\nLine 23\n"), std::string::npos);
    }
  }
}

// The count goes back to 1 after a prompt, so 50 lines split into 22, 22 and 6 with two prompts.
TEST_F(MorePrompt, EachPageIsTwentyTwoLines) {
  typeFromCaller("yy");
  showAnsiFile(linesFile(50), true);
  EXPECT_EQ(visibleText(fake.line.sent),
            visibleLines(1, 22) + "-- More [Y/n]?" + visibleLines(23, 44) +
                "-- More [Y/n]?" + visibleLines(45, 50));
}

TEST_F(MorePrompt, KeepsTheColoursOfThePicture) {
  typeFromCaller("y");
  std::string bytes;
  for (int i = 1; i <= 22; i++) bytes += "|12x\r\n";
  // Three bytes are needed here: the prompt is considered only while two more bytes follow, so it
  // appears before the first "z" and would not with "zz".
  bytes += "zzz";
  showAnsiFile(dir.write("RED.ANS", bytes), true);
  EXPECT_NE(visibleText(fake.line.sent).find("x<CR><LF>-- More [Y/n]?zzz"),
            std::string::npos);
  // The prompt changes colours itself; 0x0C, colour 12 on black, shows that the picture's colour
  // was put back afterwards.
  EXPECT_EQ(cellAttribute(1, 23), 0x0C);
  EXPECT_EQ(cellCharacter(1, 23), 'z');
}

TEST_F(MorePrompt, NeverShownWithoutPaging) {
  showAnsiFile(linesFile(80), false);
  EXPECT_EQ(visibleText(fake.line.sent), visibleLines(1, 80));
}

}  // namespace
