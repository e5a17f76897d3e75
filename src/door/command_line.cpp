// SPDX-License-Identifier: MIT
#include "door/command_line.h"

#include <cstdlib>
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
    {"--hangup-exit=N", "   --hangup-exit=N  : exit code of a hang-up on a pty or pipe\r\n",
     [](std::string_view value) {
       const int code = descriptorOf(value);
       if (code >= 0 && code <= 255) launchOptions.hangUpExit = code;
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
    {"--version", "   --version        : print the version and end\r\n", nullptr},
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

// The words of the command line as the door sees them: split at blanks,
// upper-cased, at most 15 of them, each a path's length at most (the
// options other than /P look at their first 35 characters). Words beyond
// the fifteenth are not held and so never looked at.
std::vector<PathText> collectArguments() {
  std::vector<PathText> words;
  for (const std::string& argument : launchOptions.arguments) {
    // A caller ID on the command line is what the network or a BBS sent,
    // blanks and slashes included: never words of options.
    if (std::string_view(argument).starts_with("--cid=")) continue;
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
  for (const CommandLineOption& option : dosOptions) consoleWriteText(option.help);
  consoleWriteText("\r\n");
  consoleWriteText(" Linux:\r\n");
  for (const CommandLineOption& option : linuxOptions) {
    if (option.help != nullptr) consoleWriteText(option.help);
  }
  consoleWriteText("\r\n");
  endProgram(ExitCode::normal);
}
