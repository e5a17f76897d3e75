// SPDX-License-Identifier: MIT
// Whole verifications: the built door in a node directory, its caller on
// standard input and output, what the caller saw read back through libvterm.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <regex>
#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

// Bounds one wait, not a whole run: every caller step, the wait for the line to close and the wait
// for the exit get this allowance anew, so a slow scenario may last longer than 30 seconds without
// failing.
constexpr int doorTimeoutMs = 30000;

// Two bytes, 70 line bytes and two more make 74. These are raw single bytes, as the door sends and
// logs them, so they must not be turned into UTF-8. The '-' also ends the hex escape before it.
const std::string rule = "\xF9-" + std::string(70, '\xC4') + "-\xF9";
const std::string normalEnd = "Normal Program Termination";

// The caller answers when |text| has arrived |count| times.
struct CallerStep {
  std::string text;
  // Counted over the whole run, not since the previous step. BadNameIsRestricted answers the same
  // prompt twice by waiting for 1 and then 2; a second 1 would already be met and the key would go
  // out too early.
  int count;
  std::string keys;
};

// A part of the "[ Press Any Key ]" prompt that the screen checks look for in full, brackets
// included.
const std::string pressAnyKey = " Press Any Key";
const std::string question = " the number you usually call from? ";

// What the user information screen shows, row by row (rows 7-14).
struct UserInfo {
  // Strings throughout, the numbers too, because they are compared with text on the screen.
  // johnSmith and johnSmithInQuickBbs fill the fields by position, so a change of order here must
  // be made there as well.
  std::string name, handle, voice, data, location, security, calls, access;
};

// One row of the table below. The designated initializers there must follow the order of these
// fields, so moving a field means moving it in the entries too. A field left out is empty, and for
// the logs, the record, the header and the user information that is a check of its own: the thing
// must be absent or unchanged.
struct Scenario {
  const char* name = {};
  /// The outcome the result file names; a failure after a verdict keeps the
  /// verdict, for the BBS to act on.
  const char* outcome = {};
  // Changes a fresh NodeSetup before it is laid out on disk, so a scenario states just what
  // differs from the defaults.
  std::function<void(NodeSetup&)> arrange = {};
  std::vector<CallerStep> caller = {};
  // Checked apart from the outcome, since the two do not follow from each other: MissingVipList
  // ends with outcome "error" and exit code 0, MissingBadNamesList with "error" and 1.
  int exitCode = {};
  /// The door lowers DTR, which on standard input and output closes the
  /// caller's line, before it ends.
  bool hangsUp = {};
  /// Activity log entry texts in order; "" for the empty line that follows
  /// the last entry.
  std::vector<std::string> activity = {};
  /// The callers-log entry text, or none when no CALLERS.LOG is written.
  std::optional<std::string> callersEntry = {};
  /// Changes the run makes to the record image.
  std::function<void(std::string&)> recordChanges = {};
  /// The number the header box shows, or empty when it is never drawn.
  std::string headerNumber = {};
  // None means that the screen's title must not occur anywhere in what the caller received.
  std::optional<UserInfo> userInfo = {};
  /// Texts that some screen shows, each with the row it stands on (0:
  /// anywhere, wrapped or not).
  std::vector<std::pair<std::string, int>> shown = {};
  /// What the door writes to standard error, when the scenario checks it.
  std::optional<std::string> errorOutput = {};
};


// The rows of |screen| joined without line ends, so that a text the
// terminal wrapped onto the next row reads as one.
std::string joinedRows(const TestTerminal& screen) {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    std::string line = screen.rowText(row);
    // rowText gives rows without their trailing blanks. Padding to 80 puts those blanks back, so a
    // text that wraps after a blank still matches, and two short rows do not run together into a
    // text that was never on the screen.
    line.resize(80, ' ');
    text += line;
  }
  return text;
}

// The caller's screen just before each clear, and at the end: the first of
// them that shows |text|, or none. The terminal gets the bytes exactly as
// they came.
std::unique_ptr<TestTerminal> screenShowing(const std::string& received,
                                            const std::string& text) {
  // The ANSI sequence that erases the whole display. What stood there is lost afterwards, hence
  // the look at the screen just before it.
  const std::string clear = "\x1b[2J";
  // The end of one prefix of the received bytes per round. After the last clear, find gives npos,
  // and substr(0, npos) then takes everything, which is the final screen. The test for npos comes
  // after the search, so that screen is examined too and the loop ends before npos is stepped on.
  for (std::size_t end = received.find(clear);;
       end = received.find(clear, end + 1)) {
    // A new terminal replays the bytes from the very first one, so colours and cursor position set
    // before an earlier clear carry over as they did for the caller.
    auto terminal = std::make_unique<TestTerminal>();
    terminal->feed(std::string_view(received).substr(0, end));
    if (joinedRows(*terminal).find(text) != std::string::npos) return terminal;
    if (end == std::string::npos) return nullptr;
  }
}

// The entry texts of a log, checking the header and every stamp.
std::vector<std::string> checkedLogTexts(const std::string& content,
                                         const std::string& title) {
  // The first four lines are the header: rule, title, rule, empty line. Entries start at index 4.
  const std::vector<std::string> lines = fileLines(content);
  // Returns before lines[0] to lines[3] are read, which a shorter log does not have. ADD_FAILURE
  // is used because the fatal ASSERT macros need a function that returns void.
  if (lines.size() < 4) {
    ADD_FAILURE() << "a log without its header";
    return {};
  }
  EXPECT_EQ(lines[0], rule);
  // The title goes into the pattern unescaped, so it must hold no regex characters; "Activity" and
  // "Callers" do not. The date is checked for its shape, not against the clock.
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("  TOLVEN " + title +
                           " Log Created on [01]\\d-[0-3]\\d-\\d\\d")))
      << lines[1];
  EXPECT_EQ(lines[2], rule);
  EXPECT_EQ(lines[3], "");
  // The whole line must match, and the group starts right after the two blanks that follow TOL116.
  // Further blanks belong to the text, so a name logged with blanks around it keeps them in the
  // comparison.
  const std::regex entry(
      "> [01]\\d-[0-3]\\d-\\d\\d [0-2]\\d:[0-5]\\d:[0-5]\\d TOL116  (.*)");
  std::vector<std::string> texts;
  for (std::size_t i = 4; i < lines.size(); ++i) {
    std::smatch match;
    // Empty lines stay in the result, so one in the wrong place, or missing at the end, makes the
    // caller's comparison fail.
    if (lines[i].empty()) {
      texts.push_back("");
    } else if (std::regex_match(lines[i], match, entry)) {
      texts.push_back(match[1]);
    } else {
      // The line is reported and left out of the texts; the remaining lines are still read, so one
      // bad entry does not hide the others.
      ADD_FAILURE() << "not a log entry: " << lines[i];
    }
  }
  return texts;
}

void expectUserInfo(const TestTerminal& screen, const UserInfo& info) {
  EXPECT_EQ(screen.rowText(3),
            std::string(25, ' ') + "\xDA" + std::string(25, '\xC4') + "\xBF");
  EXPECT_EQ(screen.rowText(4), std::string(25, ' ') +
                                   "\xB3 User Information Screen \xB3");
  EXPECT_EQ(screen.rowText(5),
            std::string(25, ' ') + "\xC0" + std::string(25, '\xC4') + "\xD9");
  // Listed in screen order, since the loop takes the row number from the position. The pointers
  // refer to fields of |info| and are used within this call.
  const std::pair<const char*, const std::string*> rows[] = {
      {"Real Name............ ", &info.name},
      {"Handle (Alias)....... ", &info.handle},
      {"Voice Phone Number... ", &info.voice},
      {"Data Phone Number.... ", &info.data},
      {"Calling From......... ", &info.location},
      {"Security Level....... ", &info.security},
      {"Number Of Calls...... ", &info.calls},
      {"Access Status........ ", &info.access},
  };
  int row = 7;
  for (const auto& [label, value] : rows) {
    // 22 blanks and a label of 22 characters put the value at column 45, counted from 1. For an
    // empty value the blank after the dots is cut off as well, because rowText returns no trailing
    // blanks.
    std::string expected = std::string(22, ' ') + label + *value;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(screen.rowText(row), expected) << "row " << row;
    // An empty value leaves no character at column 45 whose colour could be checked.
    if (!value->empty()) {
      EXPECT_EQ(screen.cell(45, row).foreground, 15) << "row " << row;
    }
    ++row;
  }
}

// The box is 49 columns wide from column 16: a border, 47 columns inside, a border, so its right
// edge stands in column 64. The number is expected just as the phone mask formats it.
void expectHeaderBox(const TestTerminal& screen, const std::string& number) {
  const std::string indent(15, ' ');
  const std::string empty = indent + "\xB3" + std::string(47, ' ') + "\xB3";
  EXPECT_EQ(screen.rowText(2),
            indent + "\xDA" + std::string(47, '\xC4') + "\xBF");
  EXPECT_EQ(screen.rowText(3), indent + "\xB3     \xFE TOLVEN v1.1.6" +
                                   std::string(20, ' ') + "\xFE      \xB3");
  for (int row : {4, 5, 6, 7, 9, 11}) {
    EXPECT_EQ(screen.rowText(row), empty) << "row " << row;
  }
  EXPECT_EQ(screen.rowText(8),
            indent + "\xB3" + std::string(47, '\xC4') + "\xB3");
  std::string numberRow = indent + "\xB3     Caller ID Number: " + number;
  // Fills up to column 63 and sets the border in 64. "555-123-4567" makes the row 51 long and gets
  // 12 blanks, "987-6543" makes it 47 and gets 16. The number may have at most 24 characters,
  // since the subtraction is unsigned and would wrap beyond that.
  numberRow += std::string(64 - 1 - numberRow.size(), ' ') + "\xB3";
  EXPECT_EQ(screen.rowText(10), numberRow);
  // Indent 15, border 1, blanks 5 and a label of 18 make 39, so column 40 holds the first digit
  // and column 22 the label's first letter. The two are drawn in different colours.
  EXPECT_EQ(screen.cell(40, 10).foreground, 15);
  EXPECT_EQ(screen.cell(22, 10).foreground, 10);
  EXPECT_EQ(screen.rowText(12),
            indent + "\xC0" + std::string(47, '\xC4') + "\xD9");
  // A missing list's message may follow on the same row.
  EXPECT_EQ(screen.rowText(15).substr(0, 58),
            std::string(20, ' ') + "Logging Call Information.. Please Wait");
}

// Names a scenario in test listings.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class Verification : public ::testing::TestWithParam<Scenario> {};

// Lays out a node, runs the door once against it while playing the caller, and then compares
// everything the run left behind: exit code, result file, both logs, the record and the screens.
// ASSERT is used where later checks would make no sense without the result; EXPECT lets one run
// report several differences.
TEST_P(Verification, RunsToItsEnd) {
  const Scenario& scenario = GetParam();
  TempDirectory node;
  NodeSetup setup;
  // Calling an empty std::function would throw, so the hook is tested first, as recordChanges is
  // below.
  if (scenario.arrange) scenario.arrange(setup);
  layOutNode(node.path, setup);
  // Taken after the layout and before the launch, so that it holds the record exactly as the door
  // finds it.
  const std::string recordBefore = readFile(node.path + "/EXITINFO.BBS");

  DoorProcess door;
  const std::string errorFile =
      scenario.errorOutput ? node.path + "/stderr.txt" : "";
  ASSERT_TRUE(launchDoor(door, {.workDir = node.path,
                                .arguments = {"--result=RESULT.JSON"},
                                .link = CallerLink::pipe,
                                .errorFile = errorFile}));
  // Keys are sent only after their prompt has arrived. A prompt that never comes ends the test
  // here, naming the text and count it waited for.
  for (const CallerStep& step : scenario.caller) {
    ASSERT_TRUE(waitForCount(door, step.text, step.count, doorTimeoutMs))
        << "waiting for \"" << step.text << "\" #" << step.count;
    ASSERT_TRUE(writeCaller(door, step.keys));
  }
  if (scenario.hangsUp) {
    // Reads in slices of 50 ms, at most 600 of them, until the caller's end is seen closed, which
    // shows as a negative descriptor. Output sent before the hang-up is collected on the way.
    for (int waited = 0; door.callerReadFd >= 0 && waited < doorTimeoutMs;
         waited += 50) {
      collectFor(door, 50);
    }
    EXPECT_LT(door.callerReadFd, 0) << "the caller's line stays open";
    // The door waits a while after the hang-up, so it is still running.
    siginfo_t info = {};
    // Asks whether the door has ended without waiting and without reaping it. WNOHANG leaves
    // si_pid at 0 while the door runs; WNOWAIT keeps an ended door waitable, so that waitForExit
    // below can still get its exit code.
    waitid(P_PID, id_t(door.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(info.si_pid, 0) << "the door ended before it hung up";
  }
  // The files are read after this point, when the door can no longer be writing them.
  ASSERT_TRUE(waitForExit(door, doorTimeoutMs));
  EXPECT_EQ(door.exitCode, scenario.exitCode);
  if (scenario.errorOutput) {
    EXPECT_EQ(readFile(errorFile), *scenario.errorOutput);
  }
  // The result file, read back as a script would.
  const nlohmann::json result = nlohmann::json::parse(
      readFile(node.path + "/RESULT.JSON"), nullptr, false);
  // Parsing runs with exceptions turned off, so broken JSON yields a discarded value, which is no
  // object, and fails here rather than throwing out of the test.
  ASSERT_TRUE(result.is_object()) << "no result file";
  EXPECT_EQ(result["outcome"], scenario.outcome);
  // Compared with the code the process really ended with, so the file and the process must agree
  // with each other.
  EXPECT_EQ(result["exit_code"], door.exitCode);
  EXPECT_EQ(result["hangup"], scenario.hangsUp);
  // A drop file node of 0 counts as node 1; MissingConfigurationOfTheDropFilesNode sets 5 and
  // expects 5, even though that run ends early.
  EXPECT_EQ(result["node"], setup.dropFileNode ? setup.dropFileNode : 1);
  // The name as the setup gave it, not as the record or the log spells it: "  JOHNNY " keeps its
  // blanks here.
  EXPECT_EQ(result["user"]["name"], setup.userName);

  // No expected entries means no file at all; a log holding just its header would fail.
  if (scenario.activity.empty()) {
    EXPECT_FALSE(pathExists(node.path + "/ACTIVITY.LOG"));
  } else {
    EXPECT_EQ(checkedLogTexts(readFile(node.path + "/ACTIVITY.LOG"),
                              "Activity"),
              scenario.activity);
  }
  if (scenario.callersEntry) {
    // Exactly one text, with no empty line after it, unlike the activity log of a run that ends
    // normally.
    EXPECT_EQ(checkedLogTexts(readFile(node.path + "/CALLERS.LOG"), "Callers"),
              std::vector<std::string>{*scenario.callersEntry});
  } else {
    EXPECT_FALSE(pathExists(node.path + "/CALLERS.LOG"));
  }

  // The expected image is the old one plus the listed changes. Comparing the whole file also
  // catches a write to a byte that no scenario mentions, and without recordChanges the record must
  // be untouched.
  std::string recordAfter = recordBefore;
  if (scenario.recordChanges) scenario.recordChanges(recordAfter);
  EXPECT_EQ(readFile(node.path + "/EXITINFO.BBS"), recordAfter);

  const std::string& received = door.callerReceived;
  // Absence is checked in the raw bytes, which covers screens that were cleared again; presence is
  // checked on the rendered screen.
  if (scenario.headerNumber.empty()) {
    EXPECT_EQ(received.find("TOLVEN v1.1.6"), std::string::npos);
  } else {
    auto header = screenShowing(received, "TOLVEN v1.1.6");
    ASSERT_TRUE(header);
    expectHeaderBox(*header, scenario.headerNumber);
  }
  if (scenario.userInfo) {
    auto info = screenShowing(received, "User Information Screen");
    ASSERT_TRUE(info);
    expectUserInfo(*info, *scenario.userInfo);
    EXPECT_EQ(info->rowText(17), std::string(30, ' ') + "[ Press Any Key ]");
  } else {
    EXPECT_EQ(received.find("User Information Screen"), std::string::npos);
  }
  // The screen taken is the first one that shows the text on any row. With a row given, the text
  // must stand there on that same screen and within one row; a later screen with the text in the
  // right place does not count.
  for (const auto& [text, row] : scenario.shown) {
    auto shown = screenShowing(received, text);
    ASSERT_TRUE(shown) << text;
    if (row != 0) {
      EXPECT_NE(shown->rowText(row).find(text), std::string::npos)
          << shown->screenText();
    }
  }
}

void setWord(std::string& image, std::size_t offset, uint16_t value) {
  putRecordWord(image, offset, value);
}

// The record changes of a restricted user in the default layout. The comment names both levels, so
// this fits only scenarios whose record starts at security level 50.
void restricted(std::string& image) {
  setWord(image, recordOffset::security, 10);
  putRecordString(image, recordOffset::comment,
                  "TOLVEN Changed Users Security From 50 to 10");
}

// What the screen shows for the default record when nothing is changed. Scenarios that alter the
// record, or expect the door to, derive their own version through with().
const UserInfo johnSmith = {"John Smith",   "Johnny",          "555-123-4567",
                            "555-222-3333", "Springfield, IL", "50",
                            "42",           "Normal Access"};

// Works on a copy, so the shared constant stays as it is for the other scenarios.
UserInfo with(UserInfo info, std::function<void(UserInfo&)> change) {
  change(info);
  return info;
}

// The log has the drop file's name in capitals. Scenarios with another user name write out their
// own text.
const std::string processing = "Processing Caller ID for JOHN SMITH";
const std::string securityRead = "Users Security Level : 50";
const std::string callersEntry = "555-123-4567    JOHN SMITH";
// For runs that stop at a single prompt, just before they end.
const std::vector<CallerStep> keyAtEnd = {{pressAnyKey, 1, "\r"}};
// EXITINFO.BBS in the QuickBBS 2.90 layout, as Synchronet writes it for its
// DORINFO doors: 903 bytes, a pattern in every byte the door does not use,
// the fields at their offsets.
namespace quickBbs {
// Byte offsets from 0 into the image, separate from recordOffset, which describes the default
// layout.
constexpr std::size_t name = 241, location = 277, dataPhone = 319,
                      homePhone = 332, flags = 361, level = 373;
}  // namespace quickBbs

std::string quickBbsRecord() {
  std::string image(903, '\0');
  // Gives the values 33 to 121 and then starts over, so byte 89 is 33 again. None is zero and
  // neighbours differ, which makes a stray write or a shifted field show up in the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = char(33 + i % 89);
  putRecordString(image, quickBbs::name, "John Smith");
  putRecordString(image, quickBbs::location, "Springfield, IL");
  putRecordString(image, quickBbs::dataPhone, "555-222-3333");
  putRecordString(image, quickBbs::homePhone, "555-987-6543");
  // The length is given because the second byte is zero. Without it the text would end after one
  // byte, the image would shrink by three, and the level would no longer stand at 373.
  image.replace(quickBbs::flags, 4, "\x81\x00\x40\x02", 4);
  putRecordWord(image, quickBbs::level, 50);
  return image;
}

// The voice number comes from the home phone field. The alias is empty and the call count 0
// although the image is full of pattern bytes, so any of those read into these rows would be
// noticed.
const UserInfo johnSmithInQuickBbs = {
    "John Smith",      "", "555-987-6543", "555-222-3333",
    "Springfield, IL", "50", "0",           "Normal Access"};

// Expected twice, in the activity log and, behind a prefix with the node number, on standard
// error.
const std::string recordOfJohnSmith =
    "User record belongs to John Smith (alias Johnny), not to the caller "
    "Mary Jones: nothing changed";

// Objects in this file are initialized from top to bottom, and the entries copy the strings and
// UserInfo values above, so those must stay defined before the table.
const Scenario scenarios[] = {
    {.name = "PrivateNumber",
     .outcome = "private",
     .arrange =
         [](NodeSetup& s) {
           s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = P";
         },
     .caller = keyAtEnd,
     .exitCode = 0,
     .hangsUp = true,
     .activity = {processing, "Phone Number is Private or Blocked.",
                  "Carrier Dropped on User", normalEnd, ""},
     .shown = {{privateScreenText, 1}, {"[ Press Any Key ]", 5}}},
    {.name = "NoNumber",
     .outcome = "no-number",
     .arrange =
         [](NodeSetup& s) {
           // Five digits do not make a number: the outcome is "no-number", not a mismatch, and no
           // callers-log entry is written.
           s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 12345";
         },
     .caller = keyAtEnd,
     .exitCode = 0,
     .hangsUp = true,
     .activity = {processing, "No CID Number received.",
                  "Carrier Dropped on User", normalEnd, ""},
     .shown = {{noCallerIdScreenText, 1}, {"[ Press Any Key ]", 5}}},
    {.name = "VipUserIsNeitherAskedNorScreened",
     .outcome = "vip",
     .arrange =
         [](NodeSetup& s) {
           // A differing voice number, a listed number and a listed alias are set up together, and
           // VIP access must win over all three. The caller has no answer ready for the question,
           // so asking it would leave the run stuck until the timeout.
           s.record.voicePhone = "555-987-6543";
           s.record.handle = "JOHNNY";
           // The match is on the second line and in another case than the record's "John Smith".
           s.vipList = "Someone\r\njohn smith\r\n";
           s.badNumbers = "5551234567\r\n";
           s.badNames = "JOHNNY\r\n";
         },
     .caller = keyAtEnd,
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead, "User has VIP Access", normalEnd,
                  ""},
     .callersEntry = callersEntry,
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmith,
                      [](UserInfo& i) {
                        i.handle = "JOHNNY";
                        i.voice = "555-987-6543";
                        i.access = "VIP Access";
                      })},
    {.name = "BadNumberHangsUpBeforeTheNameIsChecked",
     .outcome = "bad-number",
     .arrange =
         [](NodeSetup& s) {
           s.record.handle = "JOHNNY";
           // The second entry has no area code, yet it matches 555-123-4567 by its last seven
           // digits. The first entry must not match.
           s.badNumbers = "5550000000\r\n1234567\r\n";
           // The alias is listed too, but the record has to stay unchanged: the run ends at the
           // number, before a bad name could lower the level.
           s.badNames = "JOHNNY\r\n";
         },
     .caller = {},
     .exitCode = 0,
     .hangsUp = true,
     .activity = {processing, securityRead, "User has Normal Access",
                  "Phone Number is in BAD Numbers List.",
                  "Carrier Dropped on User", normalEnd, ""},
     .callersEntry = callersEntry,
     .headerNumber = "555-123-4567",
     .shown = {{badNumberScreenText, 1}}},
    {.name = "BadNameIsRestricted",
     .outcome = "bad-name",
     .arrange =
         [](NodeSetup& s) {
           s.record.handle = "JOHNNY";
           // Matches the alias JOHNNY, not the real name, and regardless of case.
           s.badNames = "Someone\r\njohnny\r\n";
         },
     .caller = {{pressAnyKey, 1, "\r"}, {pressAnyKey, 2, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead, "User has Normal Access",
                  "User Name in BAD Names List", "Security Level Set to : 10",
                  "User Has Restricted Access.", normalEnd, ""},
     .callersEntry = callersEntry,
     .recordChanges = restricted,
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmith,
                      [](UserInfo& i) {
                        i.handle = "JOHNNY";
                        i.security = "10";
                        i.access = "Access Restricted";
                      }),
     .shown = {{badNameScreenText, 1}, {"[ Press Any Key ]", 5}}},
    {.name = "MatchingNumberKeepsNormalAccess",
     .outcome = "match",
     .arrange =
         [](NodeSetup& s) {
           s.userName = "john o'brien-smith";
           s.record.name = "John O'Brien-Smith";
           s.record.handle = "";
           // The largest value a 16-bit word holds. Read as a signed number it would show as -1,
           // in the log and on the screen.
           s.record.security = 65535;
           s.record.callCount = 0;
         },
     .caller = keyAtEnd,
     .exitCode = 0,
     .hangsUp = false,
     .activity = {"Processing Caller ID for JOHN O'BRIEN-SMITH",
                  "Users Security Level : 65535", "User has Normal Access",
                  normalEnd, ""},
     .callersEntry = "555-123-4567    JOHN O'BRIEN-SMITH",
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmith,
                      [](UserInfo& i) {
                        i.name = "John O'Brien-Smith";
                        i.handle = "";
                        i.security = "65535";
                        i.calls = "0";
                      })},
    {.name = "MismatchConfirmedUpdatesTheVoiceNumber",
     .outcome = "updated",
     .arrange = [](NodeSetup& s) { s.record.voicePhone = "555-987-6543"; },
     .caller = {{question, 1, "y"}, {pressAnyKey, 1, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead, "User Updated their Voice Number",
                  "User has Normal Access", normalEnd, ""},
     .callersEntry = callersEntry,
     .recordChanges =
         [](std::string& image) {
           putRecordString(image, recordOffset::voicePhone, "555-123-4567");
         },
     .headerNumber = "555-123-4567",
     .userInfo = johnSmith,
     .shown = {{mismatchScreenText, 1},
               {"Is 555-123-4567 the number you usually call from?", 4},
               {"Updating Your User Statistics", 6}}},
    {.name = "MismatchDeclinedRestrictsAccess",
     .outcome = "restricted",
     .arrange =
         [](NodeSetup& s) {
           s.record.voicePhone = "555-987-6543";
           // Lower case here and "DATA" in the next scenario: the setting is accepted in either
           // case.
           s.checkedPhone = "voice";
         },
     .caller = {{question, 1, "n"}, {pressAnyKey, 1, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead,
                  "User Did Not Update their Phone Number",
                  "Security Level Set to : 10", "User has Access Restricted",
                  normalEnd, ""},
     .callersEntry = callersEntry,
     .recordChanges = restricted,
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmith,
                      [](UserInfo& i) {
                        // The declined number is not stored, so the screen still shows the old one
                        // next to the lowered level.
                        i.voice = "555-987-6543";
                        i.security = "10";
                        i.access = "Access Restricted";
                      }),
     .shown = {{mismatchScreenText, 1}}},
    {.name = "MismatchOnTheDataNumber",
     .outcome = "updated",
     .arrange =
         [](NodeSetup& s) {
           s.checkedPhone = "DATA";
           // The mask has seven places and takes the last seven digits: 15559876543 becomes
           // 987-6543. That short form is what the header, the callers log and the record then
           // hold. The caller answers the question with Enter alone, which counts as yes.
           s.phoneMask = "xxx-xxxx";
           s.areaCode = "";
           s.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 15559876543";
         },
     .caller = {{question, 1, "\r"}, {pressAnyKey, 1, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead, "User Updated their Data Number",
                  "User has Normal Access", normalEnd, ""},
     .callersEntry = "987-6543    JOHN SMITH",
     .recordChanges =
         [](std::string& image) {
           // Only the data number changes; the voice number in the same record stays 555-123-4567.
           putRecordString(image, recordOffset::dataPhone, "987-6543");
         },
     .headerNumber = "987-6543",
     .userInfo = with(johnSmith, [](UserInfo& i) { i.data = "987-6543"; })},
    {.name = "MissingConfigurationOfTheDropFilesNode",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.dropFileNode = 5; },
     .caller = {},
     .exitCode = 4,
     .hangsUp = false,
     .activity = {},
     .shown = {{"unable to find TOLVE5.CFG", 1}}},
    {.name = "MissingCallerIdFile",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.callerIdLine.reset(); },
     .caller = {},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing},
     .shown = {{"unable to find CALLERID.TXT!", 1}}},
    {.name = "MissingVipList",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.vipList.reset(); },
     .caller = {},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead},
     .headerNumber = "555-123-4567",
     .shown = {{"unable to find VIPUSER.LST!", 1}}},
    // Found missing before the run writes a log entry or the record.
    {.name = "MissingBadNamesList",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.badNames.reset(); },
     .caller = {},
     .exitCode = 1,
     .hangsUp = false,
     .shown = {{"unable to find BADNAMES.LST", 0}}},
    // Found missing before the run writes a log entry or the record.
    {.name = "MissingBadNumbersList",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.badNumbers.reset(); },
     .caller = {},
     .exitCode = 2,
     .hangsUp = false,
     .shown = {{"unable to find NUMBERS.BAD", 0}}},
    // The QuickBBS layout: the level goes to offset 373, a confirmed number
    // to the home phone; no comment is written, every other byte stays.
    {.name = "QuickBbsRecordDeclinedGetsTheLevelAt373",
     .outcome = "restricted",
     .arrange = [](NodeSetup& s) { s.recordBytes = quickBbsRecord(); },
     .caller = {{question, 1, "n"}, {pressAnyKey, 1, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead,
                  "User Did Not Update their Phone Number",
                  "Security Level Set to : 10", "User has Access Restricted",
                  normalEnd, ""},
     .callersEntry = callersEntry,
     .recordChanges =
         [](std::string& image) {
           // Replaces 50 by 10 in the two bytes at 373 and 374, and nothing else.
           putRecordWord(image, quickBbs::level, 10);
         },
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmithInQuickBbs,
                      [](UserInfo& i) {
                        i.security = "10";
                        i.access = "Access Restricted";
                      })},
    {.name = "QuickBbsRecordConfirmedGetsTheHomePhone",
     .outcome = "updated",
     .arrange = [](NodeSetup& s) { s.recordBytes = quickBbsRecord(); },
     .caller = {{question, 1, "y"}, {pressAnyKey, 1, "\r"}},
     .exitCode = 0,
     .hangsUp = false,
     .activity = {processing, securityRead, "User Updated their Voice Number",
                  "User has Normal Access", normalEnd, ""},
     .callersEntry = callersEntry,
     .recordChanges =
         [](std::string& image) {
           putRecordString(image, quickBbs::homePhone, "555-123-4567");
         },
     .headerNumber = "555-123-4567",
     .userInfo = with(johnSmithInQuickBbs,
                      [](UserInfo& i) { i.voice = "555-123-4567"; })},
    // A BBS that writes no record leaves the last one there: another
    // user's record is neither shown, nor checked against, nor written.
    {.name = "RecordOfAnotherUserIsLeftAlone",
     .outcome = "error",
     .arrange = [](NodeSetup& s) { s.userName = "Mary Jones"; },
     .caller = {},
     .exitCode = 13,
     .hangsUp = false,
     .activity = {"Processing Caller ID for MARY JONES", recordOfJohnSmith},
     .errorOutput = "tolven: node 1: " + recordOfJohnSmith + "\n"},
    // The alias counts, with case and blanks at either end set aside.
    {.name = "RecordFoundByTheAliasInAnyCase",
     .outcome = "match",
     .arrange = [](NodeSetup& s) { s.userName = "  JOHNNY "; },
     .caller = keyAtEnd,
     .exitCode = 0,
     .hangsUp = false,
     .activity = {"Processing Caller ID for   JOHNNY ", securityRead,
                  "User has Normal Access", normalEnd, ""},
     .callersEntry = callersEntry,
     .headerNumber = "555-123-4567",
     .userInfo = johnSmith},
};

// The scenario's name becomes the last part of the test's name, as in
// Outcomes/Verification.RunsToItsEnd/PrivateNumber, so one scenario can be run with a filter.
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Verification, ::testing::ValuesIn(scenarios),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.name);
    });

}  // namespace
