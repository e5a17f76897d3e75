// SPDX-License-Identifier: MIT
#include "door/command_line.h"

#include <string>
#include <string_view>
#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "screen/text_screen.h"
#include "support/bounded_text.h"
#include "support/text.h"
#include "terminal/pc_colors.h"

namespace {

constexpr std::size_t maxArguments = 15;

// True when |word| is the option /P (or -P, either case).
bool isPathOption(std::string_view word) {
  return word.size() >= 2 && (word[0] == '-' || word[0] == '/') &&
         (word[1] == 'P' || word[1] == 'p');
}

// The words of the command line as the door sees them: split at blanks, at
// most 15 of them, each a path's length at most (the options other than /P
// look at their first 35 characters). An argument that is itself a /P
// option is one word whatever blanks it holds, so a path with a blank
// stays whole. Words are kept as written: only the option letter is taken
// without regard to case, and a path is looked up as written. Words beyond
// the fifteenth are not held and so never looked at.
std::vector<PathText> collectArguments() {
  std::vector<PathText> words;
  for (const std::string& argument : launchOptions.arguments) {
    if (isPathOption(argument)) {
      if (words.size() < maxArguments) words.emplace_back(argument);
      continue;
    }
    std::size_t start = 0;
    while (start < argument.size() && words.size() < maxArguments) {
      std::size_t end = argument.find_first_of(" \t", start);
      if (end == std::string::npos) end = argument.size();
      if (end > start) {
        words.emplace_back(std::string_view(argument).substr(start, end - start));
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
    const BoundedText<35> word = upperCase(BoundedText<35>(fullWord).view());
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

namespace {

// The help's lines after the heading, as the local screen shows them; the
// first three carry pipe codes.
const char* const helpLines[] = {
    " |07usage: |11DOOR.EXE |03[|08{|11-/|08}|03][|11command|03][|11paramaters|03]",
    "",
    " |07note: both \"/\" and \"-\" will work as the command line prefix",
    "",
    " Paramaters:",
    "",
    "   /L               : local mode (no modem i/o)",
    "   /N<node #>       : load node <node #>",
    "   /P<path>         : specify drop file path",
    "   /?               : this help screen",
    "",
    " Linux:",
    "   --stdio, --socket=FD, --serial=DEVICE: the caller's line",
    "   --dropfile=PATH  : the drop file itself, whatever its name",
    "   --hangup-exit=N, --hangup-file=PATH: a hang-up told to the BBS",
    "   --telnet-quiet   : the BBS negotiates telnet options",
    "   --charset=SET    : cp437, utf8 or auto: what the caller decodes",
    "   --attach[=N], --list: the sysop's view of a running door",
    "   --version, --help: print the version or this help and end",
};

}  // namespace

std::string commandLineHelpText() {
  std::string text = "\n[command line help]\n\n";
  for (const char* line : helpLines) {
    text += stripPipeCodes(line).view();
    text += '\n';
  }
  return text;
}

void showCommandLineHelp() {
  // Without a terminal of the sysop's nobody sees the local screen: the
  // help goes to standard output, as for --help.
  if (!hasSysopTerminal()) {
    writeStandardOutput(commandLineHelpText());
    endProgram(ExitCode::normal);
  }
  holdDrawing(false);
  consoleWriteText("\r\n");
  printLocalPiped("|08[|11c|03ommand |11l|03ine |11h|03elp|08]\r\n");
  consoleWriteText("\r\n");
  for (const char* line : helpLines) {
    if (std::string_view(line) == " Paramaters:") {
      textAttr = withForeground(textAttr, 7);
    }
    if (std::string_view(line).find('|') != std::string_view::npos) {
      printLocalPiped(line);
      consoleWriteText("\r\n");
    } else {
      consoleWriteText(line);
      consoleWriteText("\r\n");
    }
  }
  consoleWriteText("\r\n");
  endProgram(ExitCode::normal);
}
