// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "door/command_line.h"
#include "door/door_config.h"
#include "door/session.h"
#include "platform/fake_platform.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "testing/node_fixture.h"
#include "testing/program_state.h"
#include "testing/session_fixture.h"

namespace {

// Runs readDoorConfig against configuration files written into a temporary directory and checks
// what it leaves in doorSession. Each test starts from SetUp, which resets the program and names
// node 1 of TOLVE, so the file looked for is TOLVE1.CFG. Tables of cases go through one loop per
// test: write the file, read it, compare the session. Reads that must end the program run inside
// EXPECT_EXIT, in a child process, where the exit code and the text on standard error are the
// result.
class DoorConfig : public testing::Test {
 protected:
  // The googletest framework calls this before each test body, and the table loops call it again
  // for each case. readDoorConfig fills dropFilePath only while it is empty, so without the reset
  // a second case would still hold the first one's directory.
  void SetUp() override {
    resetProgramState();
    setDoorDefaults();
    doorSession.node.shortName = "TOLVE";
    doorSession.node.nodeNumber = 1;
  }
  void write(const std::string& name, const std::string& text) {
    writeFile(directory.path + "/" + name, text);
  }

  TempDirectory directory;
  // Declared after directory because its initializer reads directory.path, and members are built
  // in declaration order. readDoorConfig opens a bare file name, so the current directory has to
  // be the one write() fills.
  WorkingDirectory inside{directory.path};
};

// One file text and the session expected from it. dropFilePath is the directory after the reader
// has closed it with a backslash: "C:\BBS" is expected as "C:\BBS\", while "C:\BBS\" gains
// nothing.
struct ConfigCase {
  const char* name;
  std::string text;
  DropFileType type;
  std::string dropFilePath;
  std::string sysopName;
  std::string bbsName;
};

TEST_F(DoorConfig, ReadsTheFirstFourLines) {
  const std::string hundred(100, 'D');
  constexpr DropFileType vivid = DropFileType::vivid;
  constexpr DropFileType dorinfo = DropFileType::dorinfo;
  constexpr DropFileType doorSys = DropFileType::doorSys;
  // In the "long names cut" case the names have 40 and 50 characters, both under the 60 kept from
  // a line. The cut to 30 and 40 therefore comes from storing them in the session's fields.
  const ConfigCase cases[] = {
      {.name = "plain",
       .text = "3\r\nC:\\BBS\r\nThe Sysop\r\nThe BBS\r\nline 5\r\n",
       .type = doorSys, .dropFilePath = "C:\\BBS\\",
       .sysopName = "The Sysop", .bbsName = "The BBS"},
      {.name = "leading zero", .text = "03\r\nC:\\BBS\\\r\nS\r\nB\r\n",
       .type = doorSys, .dropFilePath = "C:\\BBS\\", .sysopName = "S",
       .bbsName = "B"},
      {.name = "leading blank", .text = " 2\r\nC:\\BBS\\\r\nS\r\nB\r\n",
       .type = dorinfo, .dropFilePath = "C:\\BBS\\", .sysopName = "S",
       .bbsName = "B"},
      {.name = "LF line ends", .text = "1\nC:\\BBS\nThe Sysop\nThe BBS\n",
       .type = vivid, .dropFilePath = "C:\\BBS\\", .sysopName = "The Sysop",
       .bbsName = "The BBS"},
      {.name = "empty directory is the root", .text = "1\r\n\r\nS\r\nB\r\n",
       .type = vivid, .dropFilePath = "\\", .sysopName = "S", .bbsName = "B"},
      {.name = "Linux directory",
       .text = "1\r\n/home/bbs/node1\r\nS\r\nB\r\n", .type = vivid,
       .dropFilePath = "/home/bbs/node1\\", .sysopName = "S", .bbsName = "B"},
      {.name = "a 100-character directory keeps its length",
       .text = "1\r\n" + hundred + "\r\nS\r\nB\r\n", .type = vivid,
       .dropFilePath = hundred + "\\", .sysopName = "S", .bbsName = "B"},
      {.name = "long names cut",
       .text = "1\r\nX\\\r\n" + std::string(40, 's') + "\r\n" +
               std::string(50, 'b') + "\r\n",
       .type = vivid, .dropFilePath = "X\\", .sysopName = std::string(30, 's'),
       .bbsName = std::string(40, 'b')},
      {.name = "empty fourth line", .text = "1\r\nX\\\r\nS\r\n\r\n",
       .type = vivid, .dropFilePath = "X\\", .sysopName = "S", .bbsName = ""},
      {.name = "fourth line without a line end",
       .text = "1\r\nX\\\r\nS\r\nLast BBS", .type = vivid,
       .dropFilePath = "X\\", .sysopName = "S", .bbsName = "Last BBS"},
      {.name = "fourth line ended by byte 26",
       .text = "1\r\nX\\\r\nS\r\nB\x1agarbage", .type = vivid,
       .dropFilePath = "X\\", .sysopName = "S", .bbsName = "B"},
  };
  for (const ConfigCase& c : cases) {
    SetUp();
    write("TOLVE1.CFG", c.text);
    readDoorConfig();
    EXPECT_EQ(doorSession.node.dropFileType, c.type) << c.name;
    EXPECT_EQ(doorSession.node.dropFilePath.str(), c.dropFilePath) << c.name;
    EXPECT_EQ(doorSession.node.sysopName.str(), c.sysopName) << c.name;
    EXPECT_EQ(doorSession.node.bbsName.str(), c.bbsName) << c.name;
  }
}

// A short name and node, the files present, and the directory that tells which of them was read.
// Each file names a different directory, so picking the wrong one shows in dropFilePath alone.
struct NameCase {
  const char* name;
  const char* shortName;
  uint8_t node;
  /// Configuration files written before the read, name and text.
  std::vector<std::pair<std::string, std::string>> files;
  std::string dropFilePath;
};

// Node 12 must find tolve12.cfg although TOLVE1.CFG lies beside it. The 20-character name grows to
// 26 with "12" and ".CFG"; cut back to 20, it would lose both.
TEST_F(DoorConfig, FileNameFollowsShortNameAndNodeWhateverItsCase) {
  const NameCase cases[] = {
      {.name = "lower-case name, beside node 1's",
       .shortName = "TOLVE",
       .node = 12,
       .files = {{"tolve12.cfg", "2\r\nC:\\N12\r\nS\r\nB\r\n"},
                 {"TOLVE1.CFG", "1\r\nC:\\N1\r\nS\r\nB\r\n"}},
       .dropFilePath = "C:\\N12\\"},
      {.name = "another short name",
       .shortName = "OTHER",
       .node = 3,
       .files = {{"OTHER3.CFG", "3\r\nC:\\OTHER\r\nS\r\nB\r\n"}},
       .dropFilePath = "C:\\OTHER\\"},
      {.name = "20-character short name keeps its node number and extension",
       .shortName = "ABCDEFGHIJKLMNOPQRST",
       .node = 12,
       .files = {{"ABCDEFGHIJKLMNOPQRST12.CFG",
                  "1\r\nC:\\LONG\r\nS\r\nB\r\n"}},
       .dropFilePath = "C:\\LONG\\"},
  };
  for (const NameCase& c : cases) {
    SetUp();
    // Set after SetUp, which puts TOLVE and node 1 back.
    doorSession.node.shortName = c.shortName;
    doorSession.node.nodeNumber = c.node;
    for (const auto& [name, text] : c.files) write(name, text);
    readDoorConfig();
    EXPECT_EQ(doorSession.node.dropFilePath.str(), c.dropFilePath) << c.name;
  }
}

TEST_F(DoorConfig, DirectoryFromTheCommandLineWins) {
  write("TOLVE1.CFG", "3\r\nC:\\FROMFILE\r\nS\r\nB\r\n");
  launchOptions.arguments = {"/Pd:\\cmdline"};
  readCommandLine();
  readDoorConfig();
  EXPECT_EQ(doorSession.node.dropFilePath.str(), "d:\\cmdline\\");
  EXPECT_EQ(doorSession.node.dropFileType, DropFileType::doorSys);
}

// A file text that must be refused, with the exit code: 1 when the file is missing, 2 when its
// content cannot be used. The message is a regular expression searched for in the child's standard
// error, hence the escaped dots and bars, and a part of the message is enough.
struct FailureCase {
  const char* name;
  const char* text;  // nullptr: no file
  int code;
  const char* message;
};

TEST_F(DoorConfig, FailuresShowTheirMessageAndEnd) {
  const FailureCase cases[] = {
      {"no file", nullptr, 1, "local:unable to find TOLVE1\\.CFG!\\|"},
      {"three lines", "1\r\nX\r\nS\r\n", 2,
       "local:not enough lines in \\.cfg file!  read the docs!\\|"},
      {"empty file", "", 2, "local:not enough lines in \\.cfg file!"},
      {"trailing blank", "3 \r\nX\r\nS\r\nB\r\n", 2,
       "local:invalid drop file type on line 1 of config file!\\|"},
      {"zero", "0\r\nX\r\nS\r\nB\r\n", 2, "local:invalid drop file type"},
      {"five", "5\r\nX\r\nS\r\nB\r\n", 2, "local:invalid drop file type"},
      {"word", "three\r\nX\r\nS\r\nB\r\n", 2, "local:invalid drop file type"},
      {"empty line", "\r\nX\r\nS\r\nB\r\n", 2, "local:invalid drop file type"},
  };
  for (const FailureCase& c : cases) {
    // Takes away the previous case's file, so that a case with nullptr text finds none. The result
    // is ignored because there may be nothing to remove.
    std::remove((directory.path + "/TOLVE1.CFG").c_str());
    if (c.text != nullptr) write("TOLVE1.CFG", c.text);
    // No SetUp is needed between cases: the child works on its own copy of the session, and its
    // changes do not come back to the test. A readDoorConfig that returned instead of ending would
    // fail the case.
    EXPECT_EXIT(
        {
          reportStateOnExit();
          readDoorConfig();
        },
        testing::ExitedWithCode(c.code), c.message)
        << c.name;
  }
}

// No configuration file is written, so the read ends on the missing-file path with code 1.
TEST_F(DoorConfig, FailureSoundsTheErrorBeep) {
  // The beep is five tones on the local speaker, and nothing else.
  EXPECT_EXIT(
      {
        setEndStep(EndLayer::door, [](ProgramEnd&) {
          // Printed by the child as it ends, since the tones it records in fake are not visible to
          // the parent process.
          std::fprintf(stderr, "tones:%zu caller:%zu\n", fake.tones.size(),
                       fake.line.sent.size());
        });
        readDoorConfig();
      },
      testing::ExitedWithCode(1), "tones:5 caller:0");
}

}  // namespace
