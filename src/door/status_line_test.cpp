// SPDX-License-Identifier: MIT
#include "door/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"

namespace {

// Checks the sysop's bottom row in local screen memory, cell by cell: the display, the key help,
// the minutes field and the switch-off. The fixture opens a fake line, so anything sent to the
// caller would show in fake.line.sent, and it records the cursor's hiding and showing. statusRuns
// builds the display a test expects and expectRow25 compares it with the screen, while rowText
// serves the tests that need characters only. Time passes only when a test moves the fake clock.
constexpr uint8_t frame = 0x18;      // dark grey on blue
constexpr uint8_t plain = 0x17;      // light grey on blue
constexpr uint8_t highlight = 0x1F;  // white on blue

// Lives outside the fixture because the recorder in SetUp captures nothing. It outlasts each test,
// so SetUp empties it.
std::vector<bool> cursorChanges;

// A caller on line 1, a session started at 12:00:00 with 10 minutes, and a
// yellow-on-red attribute in force, so that restored colours show.
class StatusLineTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    setDoorDefaults();
    doorSession.line.localMode = false;
    // linkSend drops bytes while no link is open. Without this the tests that expect nothing sent
    // would pass whatever the drawing did.
    ASSERT_TRUE(linkOpen(1));
    fake.line.sent.clear();
    doorSession.caller.userName = "John Smith";
    doorSession.time.timeLimitMinutes = 10;
    doorSession.time.start.hour = 12;
    textAttr = 0x4E;
    cursorChanges.clear();
    devices.console.setCursorVisible = [](bool visible) {
      cursorChanges.push_back(visible);
    };
  }

  // The LL makes the product 64-bit before it is added to the clock.
  void advanceMinutes(int minutes) { fake.clock.nowMs += minutes * 60000LL; }
};

// Columns count from 1 and both ends are included: 9 to 46 gives 38 characters.
std::string rowText(int row, int from = 1, int to = screenColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(cellCharacter(column, row));
  }
  return text;
}

// Row 25 compared against runs of (first column, text, attribute) that
// together cover columns 1-80.
struct Run {
  int column;
  std::string text;
  uint8_t attribute;
};

// Each run must start where the one before ended: {1, " ["} moves next to 3. A gap or an overlap
// ends this helper at once, though not the test that called it. The last check wants 81, so a list
// that stops short of column 80 fails too.
void expectRow25(const std::vector<Run>& runs) {
  int next = 1;
  for (const Run& run : runs) {
    ASSERT_EQ(run.column, next) << "runs must cover the row in order";
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      int column = run.column + static_cast<int>(i);
      EXPECT_EQ(static_cast<char>(cellCharacter(column, 25)), run.text[i])
          << "column " << column;
      EXPECT_EQ(cellAttribute(column, 25), run.attribute)
          << "column " << column;
    }
    next = run.column + static_cast<int>(run.text.size());
  }
  EXPECT_EQ(next, 81);
}

// The display as runs for a name, title and time that do not overlap. The counts of blanks must
// not be negative: the name has to end before titleColumn, the title before column 54, and the
// time may have five characters at most. |untouched| is the attribute of the blanks that only the
// first clearing of the row wrote.
std::vector<Run> statusRuns(const std::string& name, int titleColumn,
                            const std::string& title, const std::string& time,
                            uint8_t untouched) {
  std::vector<Run> runs = {
      {1, " [", frame},   {3, "u", highlight}, {4, "ser", plain},
      {7, "]", frame},    {8, " ", plain},     {9, name, highlight},
  };
  // "John Smith" fills columns 9-18, so blanks follow from 19. They are plain because they are the
  // leading blanks of the centred title, written in the text colour.
  int afterName = 9 + static_cast<int>(name.size());
  runs.push_back({afterName, std::string(titleColumn - afterName, ' '), plain});
  runs.push_back({titleColumn, title, plain});
  int afterTitle = titleColumn + static_cast<int>(title.size());
  // The centred title is written without blanks after it, so the cells from here to column 52
  // still show the clearing. "Generic Door" at 33 ends at 44 and leaves eight of them.
  runs.push_back({afterTitle, std::string(53 - afterTitle, ' '), untouched});
  std::vector<Run> right = {
      {53, "[", frame},         {54, "t", highlight},  {55, "ime", plain},
      {58, "] ", frame},        {60, time, highlight},
      {60 + static_cast<int>(time.size()),
       std::string(5 - time.size(), ' ') + "\xB3 ", frame},
      {67, "a", highlight},     {68, "lt", plain},     {70, "-", frame},
      {71, "z ", highlight},    {73, "/", frame},      {74, " ", untouched},
      {75, "h", highlight},     {76, "elp  ", plain},
  };
  runs.insert(runs.end(), right.begin(), right.end());
  return runs;
}

TEST_F(StatusLineTest, StatusDisplayCellsColumnByColumn) {
  struct {
    const char* title;
    int titleColumn;
  } const cases[] = {
      {"Generic Door", 33},
      {"- TOLVEN 1.1.5 -", 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    doorSession.node.doorTitle = c.title;
    // The expected 0x1E comes from this value: the status background replaces the 4, and the
    // foreground E stays.
    textAttr = 0x4E;
    drawStatusLine(true);
    // Blanks no later write covers keep the foreground that was in force.
    expectRow25(statusRuns("John Smith", c.titleColumn, c.title, "10", 0x1E));
  }
}

TEST_F(StatusLineTest, LongNameRunsIntoTheTitle) {
  doorSession.node.doorTitle = "- TOLVEN 1.1.5 -";
  doorSession.caller.userName =
      "Bartholomew Featherstonehaugh";  // 29 characters
  drawStatusLine(true);
  // The name is drawn after the title and wins where they meet. Its 29 characters fill columns
  // 9-37, the title starts at 31, so the title's first seven characters are lost and its N at
  // column 38 is the first to show.
  EXPECT_EQ(rowText(25, 9, 46), "Bartholomew FeatherstonehaughN 1.1.5 -");
  EXPECT_EQ(cellAttribute(37, 25), highlight);
  EXPECT_EQ(cellAttribute(38, 25), plain);
}

TEST_F(StatusLineTest, DrawingSendsNothingAndPutsCursorAndColoursBack) {
  moveCursor(12, 7);
  drawStatusLine(true);
  EXPECT_EQ(fake.line.sent, "");
  EXPECT_EQ(textAttr, 0x4E);
  EXPECT_EQ(localScreen.windowTop, 1);
  EXPECT_EQ(localScreen.windowBottom, 24);
  EXPECT_EQ(localScreen.windowLeft, 1);
  EXPECT_EQ(localScreen.windowRight, 80);
  EXPECT_EQ(cursorColumn(), 12);
  EXPECT_EQ(cursorRow(), 7);
  // Hidden once before the drawing and shown once after it, in that order.
  EXPECT_EQ(cursorChanges, (std::vector<bool>{false, true}));
}

TEST_F(StatusLineTest, CursorOnRow25EndsAtTheWindowsTopLeft) {
  // Row 25 is the row the display takes out of the window, so this position cannot be restored.
  moveCursor(40, 25);
  drawStatusLine(true);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
}

TEST_F(StatusLineTest, RefreshTimeLeftRewritesFiveColumns) {
  // The widest value the field has to hold: five digits fill columns 60-64 exactly.
  doorSession.time.timeLimitMinutes = 32767;
  drawStatusLine(true);
  EXPECT_EQ(rowText(25, 59, 65), " 32767\xB3");
  // Each shown after the one before: the field never keeps a digit of an
  // earlier, longer number.
  struct {
    int minutes;
    const char* shown;
  } const cases[] = {{32766, "32766"}, {10000, "10000"}, {9999, "9999 "},
                     {100, "100  "},   {9, "9    "},     {-5, "-5   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    refreshTimeLeft(c.minutes);
    // Columns 59 and 65 are read as well, so a write that is too wide or one column off shows up
    // against the blank and the bar.
    EXPECT_EQ(rowText(25, 59, 65), std::string(" ") + c.shown + "\xB3");
    for (int column = 60; column <= 64; ++column) {
      EXPECT_EQ(cellAttribute(column, 25), highlight) << column;
    }
    EXPECT_EQ(cellAttribute(65, 25), frame);
    EXPECT_EQ(textAttr, 0x4E);
  }
  EXPECT_EQ(fake.line.sent, "");
}

TEST_F(StatusLineTest, HelpCoversColumns1To79AndLeavingItRedrawsEverything) {
  drawStatusLine(true);
  moveCursor(5, 5);
  showSysopHelp();
  EXPECT_TRUE(doorSession.status.sysopHelpShown);
  std::string help =
      "  alt-c / chat  \xB3  alt-h / hangup  \xB3  alt-k / kick  \xB3  "
      "alt-z / return ";
  // The text has 70 characters, so nine blanks bring it to column 79.
  help += std::string(79 - help.size(), ' ');
  // Column 80 is still the last blank of "elp  " from the display drawn before; the help does not
  // write there.
  expectRow25({{1, help, plain}, {80, " ", plain}});
  EXPECT_EQ(textAttr, 0x4E);
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 5);
  EXPECT_EQ(localScreen.windowBottom, 24);

  // Three of the ten minutes pass while the help is up, so the redraw must work out the time
  // afresh and show 7.
  advanceMinutes(3);
  drawStatusLine(true);
  expectRow25(statusRuns("John Smith", 33, "Generic Door", "7", 0x1E));
}

TEST_F(StatusLineTest, HelpNeedsTheStatusLine) {
  doorSession.status.statusLineEnabled = false;
  showSysopHelp();
  EXPECT_FALSE(doorSession.status.sysopHelpShown);
  // The display was not drawn in this test either, so the row keeps its blank cells of attribute 7
  // and the window still reaches row 25.
  EXPECT_EQ(rowText(25), std::string(80, ' '));
  EXPECT_EQ(cellAttribute(1, 25), 0x07);
  EXPECT_EQ(localScreen.windowBottom, 25);
}

TEST_F(StatusLineTest, CallerOutputNeverReachesRow25) {
  for (bool help : {false, true}) {
    SCOPED_TRACE(help ? "help" : "status");
    resetLocalScreen();
    drawStatusLine(true);
    if (help) showSysopHelp();
    uint8_t before[160];
    // A row is 80 cells of two bytes, character and attribute, so row 25 starts at 24 * 160 and
    // the comparison below covers colours as well as text.
    std::memcpy(before, localScreen.memory + 24 * 160, 160);

    // More lines than the window has rows, so the screen must scroll without pulling row 25 along.
    for (int line = 0; line < 40; ++line) {
      printPipedLine("|14scrolling |B2line " + std::to_string(line));
    }
    sendText(std::string(200, 'w'));
    // Cursor moves to and beyond row 25, each followed by a character, then an erase of the screen
    // and of the line.
    sendText("\x1b[99;99Hx\x1b[25;1Hy\x1b[30Bz\x1b[2J\x1b[K");
    // The second character no longer fits in the window's last row and forces a wrap at its bottom
    // right corner.
    gotoXY(80, 24);
    sendText("ab");
    clearScreen();
    gotoXY(1, 25);
    clearToEndOfLine();

    EXPECT_EQ(std::memcmp(before, localScreen.memory + 24 * 160, 160), 0);
    EXPECT_EQ(localScreen.windowBottom, 24);
    EXPECT_LE(localScreen.cursorY, 24);
  }
}

TEST_F(StatusLineTest, OffGivesTheRowBack) {
  moveCursor(8, 9);
  drawStatusLine(true);
  drawStatusLine(false);
  EXPECT_EQ(localScreen.windowBottom, 25);
  EXPECT_EQ(rowText(25), std::string(80, ' '));
  // The row is cleared in the colours drawStatusLine sets for it, foreground 3 on 0, and not in
  // the 0x4E that is in force before and after.
  EXPECT_EQ(cellAttribute(1, 25), 0x03);
  EXPECT_EQ(cellAttribute(80, 25), 0x03);
  EXPECT_EQ(cursorColumn(), 8);
  EXPECT_EQ(cursorRow(), 9);
  EXPECT_EQ(textAttr, 0x4E);
  EXPECT_TRUE(cursorChanges.back());
  EXPECT_EQ(fake.line.sent, "");
}

}  // namespace
