// SPDX-License-Identifier: MIT
#include "door/command_line.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "platform/launch_options.h"
#include "platform/devices.h"
#include "platform/program.h"
#include "platform/system.h"
#include "screen/text_screen.h"
#include "support/bounded_text.h"
#include "support/text.h"
#include "terminal/caller_charset.h"
#include "terminal/pc_colors.h"

namespace {

constexpr std::size_t maxArguments = 15;

/// One option of the command line.
struct CommandLineOption {
  /// The option as the manual page writes it ("--socket=FD"). Up to and
  /// with its "=" it is the start of the word that gives it, else the whole
  /// word.
  std::string_view name;
  /// Its line on the help screen; nullptr when the screen has no line of
  /// its own for it (another option's line names it, or there is no room).
  const char* help;
  /// Takes the option's value (the word after the "="); nullptr for an
  /// option read elsewhere: the DOS-style reader, main (--version), the
  /// attach client (--attach, --list).
  void (*read)(std::string_view value);
};

// Reads "--socket=FD" as a descriptor number; -1 when it is not one.
int descriptorOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int fd = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// Keeps the first refused option, with why, for the start to report.
void refuseOption(std::string_view word, std::string_view why) {
  if (!launchOptions.optionError.empty()) return;
  launchOptions.optionError = std::string(word) + ": " + std::string(why);
}

// The DOS-style options; readCommandLine reads them.
const CommandLineOption dosOptions[] = {
    {"/L", "   /L               : local mode (no modem i/o)\r\n", nullptr},
    {"/Nnode", "   /N<node #>       : load node <node #>\r\n", nullptr},
    {"/Ppath", "   /P<path>         : specify drop file path\r\n", nullptr},
    {"/?", "   /?               : this help screen\r\n", nullptr},
};

// The Linux options, read into launchOptions.
const CommandLineOption linuxOptions[] = {
    {"--stdio",
     "   --stdio, --socket=FD, --serial=DEVICE, --connect=[HOST:]PORT: the line\r\n",
     [](std::string_view) { launchOptions.linkKind = LinkKind::standardIo; }},
    {"--socket=FD", nullptr,
     [](std::string_view value) {
       launchOptions.linkKind = LinkKind::socket;
       launchOptions.socketFd = descriptorOf(value);
     }},
    {"--serial=DEVICE", nullptr,
     [](std::string_view value) {
       launchOptions.linkKind = LinkKind::serialDevice;
       launchOptions.serialDevice = std::string(value);
     }},
    {"--connect=[HOST:]PORT", nullptr,
     [](std::string_view value) {
       launchOptions.linkKind = LinkKind::connect;
       launchOptions.connectTarget = std::string(value);
     }},
    // No room on the help screen: the manual page tells it.
    {"--dropfile=PATH", nullptr,
     [](std::string_view value) {
       launchOptions.dropFile = std::string(value);
       if (value.empty()) refuseOption("--dropfile=", "names no file");
     }},
    {"--hangup-exit=N",
     "   --hangup-exit=N, --hangup-file=PATH: a hang-up told to the BBS\r\n",
     [](std::string_view value) {
       const int code = descriptorOf(value);
       if (code < 0 || code > 255) {
         refuseOption("--hangup-exit=" + std::string(value),
                      "not a number from 0 to 255");
       } else {
         launchOptions.hangUpExit = code;
       }
     }},
    {"--hangup-file=PATH", nullptr,
     [](std::string_view value) {
       launchOptions.hangUpFile = std::string(value);
       if (value.empty()) refuseOption("--hangup-file=", "names no file");
     }},
    {"--telnet", "   --telnet[-quiet] : telnet on any socket (-quiet: the BBS negotiates)\r\n",
     [](std::string_view) { launchOptions.telnet = true; }},
    {"--telnet-quiet", nullptr,
     [](std::string_view) { launchOptions.telnetQuiet = true; }},
    {"--charset=", "   --charset=SET    : cp437, utf8 or auto: what the caller decodes\r\n",
     [](std::string_view value) {
       launchOptions.charsetKnown = readCallerCharset(value, launchOptions.charset);
     }},
    // No room on the help screen for these two; the manual page has them.
    {"--cid=VALUE", nullptr,
     [](std::string_view value) {
       launchOptions.callerIdGiven = true;
       launchOptions.callerId = std::string(value);
     }},
    {"--cid-required", nullptr,
     [](std::string_view) { launchOptions.callerIdRequired = true; }},
    // Read by the verifier, at the end of the run.
    {"--result=PATH",
     "   --result=PATH, --verdict-exit: the verdict as JSON, exit codes\r\n",
     nullptr},
    {"--verdict-exit", nullptr, nullptr},
    {"--attach-socket=PATH", nullptr,
     [](std::string_view value) { launchOptions.attachSocket = std::string(value); }},
    {"--attach", "   --attach[=N], --list: the sysop's view of a running door\r\n",
     nullptr},
    {"--list", nullptr, nullptr},
    // The verifier reads --book; main runs --show and --forget. The help
    // screen has no room left for them.
    {"--book=PATH", nullptr, nullptr},
    {"--show", nullptr, nullptr},
    {"--forget=NAME", nullptr, nullptr},
    {"--version", "   --version, --help: print the version or this help and end\r\n",
     nullptr},
    {"--help", nullptr, nullptr},
};

// The start of the word that gives |option|.
std::string_view wordStart(const CommandLineOption& option) {
  const std::size_t equals = option.name.find('=');
  return equals == std::string_view::npos ? option.name
                                          : option.name.substr(0, equals + 1);
}

// The option |word| gives, or nullptr.
const CommandLineOption* linuxOptionOf(std::string_view word) {
  for (const CommandLineOption& option : linuxOptions) {
    if (option.read == nullptr) continue;
    const std::string_view start = wordStart(option);
    if (start.back() == '=' ? word.starts_with(start) : word == start) return &option;
  }
  return nullptr;
}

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
    // A caller ID on the command line is what the network or a BBS sent,
    // blanks and slashes included: never words of options.
    if (std::string_view(argument).starts_with("--cid=")) continue;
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

// The help's lines as the local screen shows them, the first three with
// pipe codes, each with its line end.
std::vector<std::string> helpLines() {
  std::vector<std::string> lines = {
      "\r\n",
      "|08[|11c|03ommand |11l|03ine |11h|03elp|08]\r\n",
      "\r\n",
      " |07usage: |11DOOR.EXE |03[|08{|11-/|08}|03][|11command|03][|11paramaters|03]\r\n",
      "\r\n",
      " |07note: both \"/\" and \"-\" will work as the command line prefix\r\n",
      "\r\n",
      " Paramaters:\r\n",
      "\r\n"};
  for (const CommandLineOption& option : dosOptions) lines.emplace_back(option.help);
  lines.emplace_back("\r\n");
  lines.emplace_back(" Linux:\r\n");
  for (const CommandLineOption& option : linuxOptions) {
    if (option.help != nullptr) lines.emplace_back(option.help);
  }
  lines.emplace_back("\r\n");
  return lines;
}

}  // namespace

void readLaunchOptions(int argc, char** argv) {
  launchOptions = LaunchOptions{};
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    launchOptions.arguments.emplace_back(word);
    if (const CommandLineOption* option = linuxOptionOf(word)) {
      option->read(word.substr(wordStart(*option).size()));
    }
  }
  // mgetty's own word on this call, when no --cid names one.
  const char* delivered = std::getenv("CALLER_ID");
  if (!launchOptions.callerIdGiven && delivered != nullptr) {
    launchOptions.callerIdGiven = true;
    launchOptions.callerId = delivered;
  }
}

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

std::string commandLineHelpText() {
  std::string text;
  for (const std::string& line : helpLines()) {
    std::string plain(stripPipeCodes(line).view());
    if (plain.ends_with("\r\n")) plain.erase(plain.size() - 2, 1);
    text += plain;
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
  for (const std::string& line : helpLines()) {
    if (line == " Paramaters:\r\n") textAttr = withForeground(textAttr, 7);
    if (line.find('|') != std::string::npos) {
      printLocalPiped(line);
    } else {
      consoleWriteText(line);
    }
  }
  endProgram(ExitCode::normal);
}
