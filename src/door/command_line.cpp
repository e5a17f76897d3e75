// SPDX-License-Identifier: MIT
#include "door/command_line.h"

#include <string>
#include <string_view>
#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "screen/text_screen.h"
#include "support/bounded_text.h"
#include "support/text.h"
#include "terminal/pc_colors.h"

namespace {

constexpr std::size_t maxArguments = 15;

// The words of the command line as the door sees them: split at blanks,
// upper-cased, at most 15 of them, each a path's length at most (the
// options other than /P look at their first 35 characters). Words beyond
// the fifteenth are not held and so never looked at.
std::vector<PathText> collectArguments() {
  std::vector<PathText> words;
  for (const std::string& argument : launchOptions.arguments) {
    std::size_t start = 0;
    while (start < argument.size() && words.size() < maxArguments) {
      std::size_t end = argument.find_first_of(" \t", start);
      if (end == std::string::npos) end = argument.size();
      if (end > start) {
        words.emplace_back(upperCasePath(
            std::string_view(argument).substr(start, end - start)));
      }
      start = end + 1;
    }
  }
  return words;
}

}  // namespace

void readCommandLine() {
  doorSession.line.localLogin = false;
  doorSession.line.localMode = false;
  std::vector<PathText> words = collectArguments();
  doorSession.node.nodeNumber = 1;

  bool pathGiven = false;
  PathText path;
  for (const PathText& fullWord : words) {
    const BoundedText<35> word = fullWord;
    if (word.size() >= 2 && (word[0] == '-' || word[0] == '/')) {
      std::string_view value = word.view().substr(2);
      switch (word[1]) {
        case 'L':
          doorSession.line.localLogin = true;
          break;
        case 'N':
          doorSession.node.nodeNumber = static_cast<uint8_t>(strToInt(value));
          break;
        case 'P':
          path = fullWord.view().substr(2);
          pathGiven = true;
          break;
        case '?':
          showCommandLineHelp();
        default:
          break;
      }
    }
    if (doorSession.node.nodeNumber == 0) doorSession.node.nodeNumber = 1;
  }

  // A drop-file path in the session tells readDoorConfig to leave line 2
  // alone; it is never empty, since at least the backslash is stored.
  if (pathGiven) {
    PathText directory = path;
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    doorSession.node.dropFilePath = directory;
  }
}

void showCommandLineHelp() {
  consoleWriteText("\r\n");
  printLocalPiped("|08[|11c|03ommand |11l|03ine |11h|03elp|08]\r\n");
  consoleWriteText("\r\n");
  printLocalPiped(
      " |07usage: |11DOOR.EXE "
      "|03[|08{|11-/|08}|03][|11command|03][|11paramaters|03]\r\n");
  consoleWriteText("\r\n");
  printLocalPiped(
      " |07note: both \"/\" and \"-\" will work as the command line "
      "prefix\r\n");
  consoleWriteText("\r\n");
  textAttr = withForeground(textAttr, 7);
  consoleWriteText(" Paramaters:\r\n");
  consoleWriteText("\r\n");
  consoleWriteText("   /L               : local mode (no modem i/o)\r\n");
  consoleWriteText("   /N<node #>       : load node <node #>\r\n");
  consoleWriteText("   /P<path>         : specify drop file path\r\n");
  consoleWriteText("   /?               : this help screen\r\n");
  consoleWriteText("\r\n");
  consoleWriteText(" Linux:\r\n");
  for (const char* option : {
           "   --stdio, --socket=FD, --serial=DEVICE: the caller's line\r\n",
           "   --hangup-exit=N  : exit code of a hang-up on a pty or pipe\r\n",
           "   --telnet-quiet   : the BBS negotiates telnet options\r\n",
           "   --charset=SET    : cp437, utf8 or auto: what the caller decodes\r\n",
           "   --attach[=N], --list: the sysop's view of a running door\r\n",
           "   --book=PATH      : caller-ID book [--show[=NAME], --forget=NAME]\r\n",
           "   --version        : print the version and end\r\n",
       }) {
    consoleWriteText(option);
  }
  consoleWriteText("\r\n");
  endProgram(ExitCode::normal);
}
