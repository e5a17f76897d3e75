// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/session.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "screen/text_screen.h"
#include "terminal/caller_charset.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

namespace {

struct CommandLineCase {
  std::vector<std::string> arguments;
  int node;
  bool localLogin;
  std::string dropFilePath;  // empty: no /P
};

TEST(ReadCommandLine, OptionsSetNodeLocalLoginAndDropFilePath) {
  const std::string longPath = "/Pc:\\" + std::string(97, 'x');
  const std::string veryLongPath = "/Pc:\\" + std::string(300, 'x');
  const std::vector<std::string> fifteenOthers(15, "/X");
  std::vector<std::string> sixteen = fifteenOthers;
  sixteen.push_back("/N9");

  const CommandLineCase cases[] = {
      {{}, 1, false, ""},
      {{"/N5"}, 5, false, ""},
      {{"-n5"}, 5, false, ""},
      {{"/n5"}, 5, false, ""},
      {{"/N0"}, 1, false, ""},
      {{"/N"}, 1, false, ""},
      {{"/Nx"}, 1, false, ""},
      {{"/N256"}, 1, false, ""},
      {{"/N300"}, 44, false, ""},
      {{"/N-1"}, 255, false, ""},
      {{"/N 5"}, 1, false, ""},
      {{"/N2", "/N3"}, 3, false, ""},
      {{"/L"}, 1, true, ""},
      {{"-l"}, 1, true, ""},
      {{"/LOCAL"}, 1, true, ""},
      {{"/X", "N5", "-", "/"}, 1, false, ""},
      // A path is kept as written: the lookup finds it in any case, the name
      // as written first.
      {{"/Pc:\\bbs"}, 1, false, "c:\\bbs\\"},
      {{"-pC:\\BBS\\"}, 1, false, "C:\\BBS\\"},
      {{"/P"}, 1, false, "\\"},
      // A Linux path keeps its length (a drop directory of a BBS on Linux).
      {{longPath}, 1, false, "c:\\" + std::string(97, 'x') + "\\"},
      {{"/P/bbs/node1"}, 1, false, "/bbs/node1\\"},
      {{"/P/" + std::string(4000, 'd')}, 1, false, "/" + std::string(4000, 'd') + "\\"},
      // An argument that is a /P option is one path, blanks and all.
      {{"/P/home/my bbs/drop/a", "/N3"}, 3, false, "/home/my bbs/drop/a\\"},
      {{veryLongPath}, 1, false, "c:\\" + std::string(300, 'x') + "\\"},
      // The Linux link options are not DOS-style options.
      {{"--stdio", "--socket=3", "--serial=/dev/ttyS1", "/N7"}, 7, false, ""},
      // Blank-separated words count, not the words the shell passed.
      {{"/N4 /L"}, 4, true, ""},
      // Only the first 15 arguments are held.
      {sixteen, 1, false, ""},
  };
  for (const CommandLineCase& c : cases) {
    resetProgramState();
    doorSession.line.localMode = true;
    doorSession.line.localLogin = true;
    launchOptions.arguments = c.arguments;
    readCommandLine();
    std::string words;
    for (const std::string& a : c.arguments) words += a + " ";
    EXPECT_EQ(doorSession.node.nodeNumber, c.node) << words;
    EXPECT_EQ(doorSession.line.localLogin, c.localLogin) << words;
    EXPECT_EQ(doorSession.node.dropFilePath.str(), c.dropFilePath) << words;
    EXPECT_FALSE(doorSession.line.localMode) << words;
  }
}

// Each Linux option sets its field of launchOptions; a word that only looks
// like one sets nothing, and every word is kept for the DOS-style reader.
TEST(ReadLaunchOptions, EachOptionSetsItsField) {
  struct Case {
    std::vector<std::string> words;
    LinkKind linkKind;
    int socketFd;
    std::string serialDevice;
    int hangUpExit;
    bool charsetKnown;
    CallerCharset charset;
    bool telnetQuiet;
    std::string attachSocket;
  };
  const CallerCharset cp437 = CallerCharset::cp437;
  const Case cases[] = {
      {{}, LinkKind::serialPort, -1, "", -1, true, cp437, false, ""},
      {{"--stdio"}, LinkKind::standardIo, -1, "", -1, true, cp437, false, ""},
      {{"--socket=7"}, LinkKind::socket, 7, "", -1, true, cp437, false, ""},
      {{"--socket=abc"}, LinkKind::socket, -1, "", -1, true, cp437, false, ""},
      {{"--serial=/dev/ttyUSB0"}, LinkKind::serialDevice, -1, "/dev/ttyUSB0", -1,
       true, cp437, false, ""},
      {{"--hangup-exit=40"}, LinkKind::serialPort, -1, "", 40, true, cp437, false, ""},
      // A code out of range is refused by name (optionError), not taken.
      {{"--hangup-exit=256"}, LinkKind::serialPort, -1, "", -1, true, cp437, false, ""},
      {{"--charset=utf8"}, LinkKind::serialPort, -1, "", -1, true,
       CallerCharset::utf8, false, ""},
      {{"--charset=latin1"}, LinkKind::serialPort, -1, "", -1, false, cp437, false, ""},
      {{"--telnet-quiet"}, LinkKind::serialPort, -1, "", -1, true, cp437, true, ""},
      {{"--attach-socket=/run/x.sock"}, LinkKind::serialPort, -1, "", -1, true,
       cp437, false, "/run/x.sock"},
      // The last link option wins.
      {{"--stdio", "--socket=3"}, LinkKind::socket, 3, "", -1, true, cp437, false, ""},
      // Near misses and the options read elsewhere set nothing here.
      {{"--socket", "--stdiox", "--telnet-quiet=1", "/L", "--version", "--list"},
       LinkKind::serialPort, -1, "", -1, true, cp437, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"tolven"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    std::string words;
    for (const std::string& word : c.words) words += word + " ";
    SCOPED_TRACE(words);
    launchOptions.telnetQuiet = true;  // stale values from an earlier run go
    readLaunchOptions(static_cast<int>(pointers.size()), pointers.data());
    EXPECT_EQ(launchOptions.arguments, c.words);
    EXPECT_EQ(launchOptions.linkKind, c.linkKind);
    EXPECT_EQ(launchOptions.socketFd, c.socketFd);
    EXPECT_EQ(launchOptions.serialDevice, c.serialDevice);
    EXPECT_EQ(launchOptions.hangUpExit, c.hangUpExit);
    EXPECT_EQ(launchOptions.charsetKnown, c.charsetKnown);
    EXPECT_EQ(launchOptions.charset, c.charset);
    EXPECT_EQ(launchOptions.telnetQuiet, c.telnetQuiet);
    EXPECT_EQ(launchOptions.attachSocket, c.attachSocket);
  }
}

// Written from an end step inside the death test: each row of the help
// screen that differs from what it should show, or "help as shown".
void checkHelpScreen(ProgramEnd&) {
  const char* expected[] = {
      "",
      "[command line help]",
      "",
      " usage: DOOR.EXE [{-/}][command][paramaters]",
      "",
      " note: both \"/\" and \"-\" will work as the command line prefix",
      "",
      " Paramaters:",
      "",
      "   /L               : local mode (no modem i/o)",
      "   /N<node #>       : load node <node #>",
      "   /P<path>         : specify drop file path",
      "   /?               : this help screen",
      "",
      " Linux:",
      "   --stdio, --socket=FD, --serial=DEVICE, --connect=[HOST:]PORT: the line",
      "   --hangup-exit=N, --hangup-file=PATH: a hang-up told to the BBS",
      "   --telnet[-quiet] : telnet on any socket (-quiet: the BBS negotiates)",
      "   --charset=SET    : cp437, utf8 or auto: what the caller decodes",
      "   --result=PATH, --verdict-exit: the verdict as JSON, exit codes",
      "   --attach[=N], --list: the sysop's view of a running door",
      "   --version, --help: print the version or this help and end",
      "",
      "",
      "",
  };
  bool same = true;
  for (int row = 1; row <= 24; row++) {
    if (localRowText(row) != expected[row - 1]) {
      std::fprintf(stderr, "row %d: [%s]\n", row, localRowText(row).c_str());
      same = false;
    }
  }
  // Colours: "[" dark grey, "c" light cyan, "o" cyan; the plain lines grey.
  if (cellAttribute(1, 2) != 8 || cellAttribute(2, 2) != 11 ||
      cellAttribute(3, 2) != 3 || cellAttribute(2, 8) != 7 ||
      cellAttribute(4, 10) != 7) {
    std::fprintf(stderr, "colours differ\n");
    same = false;
  }
  if (cursorRow() != 24 || cursorColumn() != 1) {
    std::fprintf(stderr, "cursor at %d,%d\n", cursorColumn(), cursorRow());
    same = false;
  }
  if (same) std::fprintf(stderr, "help as shown\n");
}

TEST(ReadCommandLineDeathTest, QuestionMarkShowsHelpAndEndsWithZero) {
  const std::vector<std::vector<std::string>> lines = {
      {"/?"}, {"-?"}, {"/N5", "/L", "/?", "/N7"}};
  for (const std::vector<std::string>& arguments : lines) {
    EXPECT_EXIT(
        {
          resetProgramState();
          setEndStep(EndLayer::door, checkHelpScreen);
          launchOptions.arguments = arguments;
          readCommandLine();
        },
        testing::ExitedWithCode(0), "help as shown")
        << arguments[0];
  }
}

}  // namespace
