// SPDX-License-Identifier: MIT
// Callers on the terminals of today: the built door on the sample node's
// screens, its caller's terminal played by libvterm (decoding CP437 or
// UTF-8, answering cursor position requests as a real one does), compared
// with what the sysop's terminal shows.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 30000;
// How long the sysop's screen may lag behind the caller's.
constexpr int settleMs = 5000;

const std::string question = " the number you usually call from? ";
const std::string pressAnyKey = "Press Any Key";

// The caller's side of a door: its terminal is fed what arrived and its
// answers go back to the door, as a real terminal's would.
struct Caller {
  explicit Caller(bool utf8, bool answers = true) : answers(answers) {
    if (utf8) terminal.decodeUtf8();
  }
  void keepUp(DoorProcess& door) {
    terminal.feed(std::string_view(door.callerReceived).substr(fed));
    fed = door.callerReceived.size();
    const std::string answer = terminal.takeAnswers();
    if (answers && !answer.empty()) writeCaller(door, answer);
  }
  // Plays the terminal until |text| has arrived |count| times in all.
  bool waitFor(DoorProcess& door, const std::string& text, int count = 1) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(runMs);
    for (;;) {
      keepUp(door);
      int seen = 0;
      for (std::size_t at = door.callerReceived.find(text);
           at != std::string::npos;
           at = door.callerReceived.find(text, at + 1))
        ++seen;
      if (seen >= count) return true;
      if (door.exited || std::chrono::steady_clock::now() > deadline)
        return false;
      collectFor(door, 20);
    }
  }

  TestTerminal terminal;
  bool answers;
  std::size_t fed = 0;
};

std::unique_ptr<TestTerminal> sysopScreen(const DoorProcess& door) {
  auto screen = std::make_unique<TestTerminal>();
  screen->feedUtf8(door.sysopReceived);
  return screen;
}

// Rows 1 to |last|, glyphs and colours.
std::string rowsWithColours(const TestTerminal& screen, int last = 24) {
  std::string rows;
  for (int row = 1; row <= last; ++row) {
    rows += screen.rowText(row) + "\n";
    for (int column = 1; column <= 80; ++column) {
      const TerminalCell cell = screen.cell(column, row);
      // A blank's foreground cannot be seen.
      if (cell.character != ' ') rows.push_back(char('A' + cell.foreground));
      rows.push_back(char('a' + cell.background));
    }
    rows += "\n";
  }
  return rows;
}

// Waits until the sysop's terminal shows rows 1-24 as the caller's does,
// then compares them (the sysop's row 25 is the status line).
void expectSameRows(DoorProcess& door, Caller& caller) {
  caller.keepUp(door);
  const std::string callerRows = rowsWithColours(caller.terminal);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
  while (rowsWithColours(*sysopScreen(door)) != callerRows &&
         std::chrono::steady_clock::now() < deadline)
    collectFor(door, 20);
  auto sysop = sysopScreen(door);
  EXPECT_EQ(rowsWithColours(*sysop), callerRows)
      << "caller:\n" << caller.terminal.screenText() << "sysop:\n"
      << sysop->screenText();
}

// The sample node's own screens, in place of the one-line ones.
void copySampleScreens(const std::string& directory) {
  for (const char* name : {"PRIVATE.ANS", "NOCID.ANS", "CIDNOTOK.ANS",
                           "BADNUMB.ANS", "BADNAME.ANS"}) {
    writeFile(directory + "/" + name,
              readFile(std::string(TOLVEN_SOURCE_DIR) + "/examples/node1/" +
                       name));
  }
}

struct TerminalCase {
  const char* name;
  const char* charset;  // the --charset option, or "" for none
  bool utf8Terminal;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

const TerminalCase matchingTerminals[] = {
    {"Cp437OnACp437Terminal", "", false},
    {"Utf8OnAUtf8Terminal", "--charset=utf8", true},
    {"AutoOnAUtf8Terminal", "--charset=auto", true},
    {"AutoOnACp437Terminal", "--charset=auto", false},
};

class CallerScreen : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void launch(const NodeSetup& setup) {
    layOutNode(directory.path, setup);
    copySampleScreens(directory.path);
    std::vector<std::string> arguments;
    if (*GetParam().charset) arguments = {GetParam().charset};
    ASSERT_TRUE(launchDoor(door, {.workDir = directory.path,
                                  .arguments = arguments,
                                  .link = CallerLink::pty,
                                  .sysopTerminal = true}));
  }
  TempDirectory directory;
  DoorProcess door;
  Caller caller{GetParam().utf8Terminal};
};

// Where the caller's terminal and the PC's screen differ by nature: ESC
// "[s" and ESC "[u" save only the cursor on a VT-style terminal, which the
// test terminal makes good; the PC wraps at once after column 80 where a VT
// terminal waits for the next glyph (the sample screens keep to 79
// columns); a screen file's own ESC "[2J" homes on the PC only (the sample
// screens have none); and the sysop's row 25 is the status line. None of
// them shows in these runs, so rows 1-24 are compared whole.
TEST_P(CallerScreen, MismatchRunShowsTheSysopsRows) {
  NodeSetup setup;
  setup.record.voicePhone = "555-987-6543";
  launch(setup);
  ASSERT_TRUE(caller.waitFor(door, question));
  expectSameRows(door, caller);
  EXPECT_NE(caller.terminal.screenText().find("\xBB"), std::string::npos)
      << "the mismatch screen's frame";
  writeCaller(door, "y");
  ASSERT_TRUE(caller.waitFor(door, pressAnyKey));
  expectSameRows(door, caller);
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

TEST_P(CallerScreen, NoNumberRunShowsTheSysopsRows) {
  NodeSetup setup;
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 12345";
  launch(setup);
  ASSERT_TRUE(caller.waitFor(door, pressAnyKey));
  expectSameRows(door, caller);
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallerScreen,
                         ::testing::ValuesIn(matchingTerminals),
                         [](const auto& info) { return info.param.name; });

// What a BBS leaves on the caller's screen when it starts the door.
const std::string bbsScreen = "\x1b[1;33mLoading the door...\r\n";

struct ProbeCase {
  const char* name;
  bool utf8Terminal;
  bool answers;
  std::string headerCorner;  // how CP437 218 of the header box arrives
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class AutoCharset : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(AutoCharset, ProbeLeavesTheScreenAsItWasAndTheAnswerDecides) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(door, {.workDir = directory.path,
                                .arguments = {"--charset=auto"},
                                .link = CallerLink::pty}));
  Caller caller(GetParam().utf8Terminal, GetParam().answers);
  caller.terminal.feed(bbsScreen);

  const std::string clear = "\x1b[2J";
  ASSERT_TRUE(caller.waitFor(door, clear));
  TestTerminal before;
  if (GetParam().utf8Terminal) before.decodeUtf8();
  before.feed(bbsScreen);
  const std::string untouched = rowsWithColours(before, 25);
  before.feed(door.callerReceived.substr(0, door.callerReceived.find(clear)));
  EXPECT_EQ(rowsWithColours(before, 25), untouched) << before.screenText();
  EXPECT_EQ(before.cursorColumn(), 1);
  EXPECT_EQ(before.cursorRow(), 2);

  ASSERT_TRUE(caller.waitFor(door, pressAnyKey));
  EXPECT_NE(door.callerReceived.find(GetParam().headerCorner + "\x1b[1;37m"),
            std::string::npos);
  EXPECT_NE(caller.terminal.screenText().find("User Information Screen"),
            std::string::npos)
      << caller.terminal.screenText();
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

const ProbeCase probeCases[] = {
    {"Utf8TerminalAnswers", true, true, "\xE2\x94\x8C"},
    {"Cp437TerminalAnswers", false, true, "\xDA"},
    {"TerminalNeverAnswers", true, false, "\xDA"},
};

INSTANTIATE_TEST_SUITE_P(Terminals, AutoCharset,
                         ::testing::ValuesIn(probeCases),
                         [](const auto& info) { return info.param.name; });

TEST(Chat, CallersDelErasesOnBothScreens) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(door, {.workDir = directory.path,
                                .link = CallerLink::pty,
                                .sysopTerminal = true}));
  Caller caller(false);
  ASSERT_TRUE(caller.waitFor(door, pressAnyKey));
  ASSERT_TRUE(writeSysop(door, "\x1b" "c"));  // Alt-C
  ASSERT_TRUE(caller.waitFor(door, "nitiated"));
  const std::size_t chatStart = door.callerReceived.size();
  writeCaller(door, "abc\x7f\x7fX");
  ASSERT_TRUE(caller.waitFor(door, "X"));
  EXPECT_NE(door.callerReceived.find("abc\b \b\b \bX", chatStart),
            std::string::npos);
  expectSameRows(door, caller);
  int row = 1;
  while (row <= 24 && caller.terminal.rowText(row) != "aX") ++row;
  EXPECT_LE(row, 24) << caller.terminal.screenText();
  EXPECT_EQ(sysopScreen(door)->rowText(row), "aX");
  ASSERT_TRUE(writeSysop(door, "\x1b" "c"));
  ASSERT_TRUE(caller.waitFor(door, "erminated"));
  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

// Everything a caller on a pipe receives in a no-number run that shows
// |screen|, with |arguments|.
std::string noNumberRun(const std::string& screen,
                        const std::vector<std::string>& arguments) {
  TempDirectory directory;
  NodeSetup setup;
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 12345";
  layOutNode(directory.path, setup);
  writeFile(directory.path + "/NOCID.ANS", screen);
  DoorProcess door;
  if (!launchDoor(door, {.workDir = directory.path,
                         .arguments = arguments,
                         .link = CallerLink::pipe}))
    return "";
  EXPECT_TRUE(waitForCaller(door, pressAnyKey, runMs));
  writeCaller(door, "\r");
  EXPECT_TRUE(waitForExit(door, runMs));
  return door.callerReceived;
}

TEST(Charset, CorpusScreenInUtf8ShowsWhatCp437ShowsAndCp437IsUnchanged) {
  const std::string path =
      std::string(TOLVEN_CORPUS_DIR) + "/ans/EN_MMENU.ANS";
  const std::string art = readFile(path);
  if (art.empty()) GTEST_SKIP() << "the ANSI corpus is not at " << path;
  const std::string body = art.substr(0, art.find('\x1a'));

  const std::string plain = noNumberRun(art, {});
  const std::string cp437 = noNumberRun(art, {"--charset=cp437"});
  const std::string utf8 = noNumberRun(art, {"--charset=utf8"});
  EXPECT_NE(plain.find(body), std::string::npos) << "the art as it is";
  EXPECT_TRUE(plain == cp437) << "--charset=cp437 changes the bytes";

  TestTerminal pcTerminal;
  pcTerminal.feed(plain.substr(0, plain.find(pressAnyKey)));
  TestTerminal utf8Terminal;
  utf8Terminal.decodeUtf8();
  utf8Terminal.feed(utf8.substr(0, utf8.find(pressAnyKey)));
  EXPECT_EQ(rowsWithColours(utf8Terminal, 25), rowsWithColours(pcTerminal, 25));
  EXPECT_NE(pcTerminal.screenText().find("\xDB"), std::string::npos);
}

TEST(Charset, UnknownValueEndsTheStartLikeALineThatCannotBeOpened) {
  TempDirectory directory;
  layOutNode(directory.path, NodeSetup{});
  DoorProcess door;
  ASSERT_TRUE(launchDoor(door, {.workDir = directory.path,
                                .arguments = {"--charset=latin1"},
                                .link = CallerLink::pty,
                                .sysopTerminal = true}));
  EXPECT_TRUE(waitForSysop(door, "rror initializing fossil driver!", runMs));
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 5);
  EXPECT_EQ(door.callerReceived, "");
}

}  // namespace
