// SPDX-License-Identifier: MIT
// Start of the process: the link options, the signal handlers and the real
// devices.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/attach_posix.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/links.h"
#include "platform/platform.h"
#include "platform/posix.h"
#include "platform/text_files.h"
#include "terminal/cp437.h"

namespace {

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

// False once the door knows it has no terminal of the sysop's.
bool sysopTerminal = true;

void readLinkOptions(int argc, char** argv) {
  launchOptions = LaunchOptions{};
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    launchOptions.arguments.emplace_back(word);
    if (word == "--stdio") {
      launchOptions.linkKind = LinkKind::standardIo;
    } else if (word.starts_with("--socket=")) {
      launchOptions.linkKind = LinkKind::socket;
      launchOptions.socketFd = descriptorOf(word.substr(9));
    } else if (word.starts_with("--attach-socket=")) {
      launchOptions.attachSocket = std::string(word.substr(16));
    } else if (word.starts_with("--serial=")) {
      launchOptions.linkKind = LinkKind::serialDevice;
      launchOptions.serialDevice = std::string(word.substr(9));
    } else if (word.starts_with("--charset=")) {
      launchOptions.charsetKnown =
          readCallerCharset(word.substr(10), launchOptions.charset);
    } else if (word.starts_with("--hangup-exit=")) {
      const int code = descriptorOf(word.substr(14));
      if (code < 0 || code > 255) {
        refuseOption(word, "not a number from 0 to 255");
      } else {
        launchOptions.hangUpExit = code;
      }
    } else if (word.starts_with("--dropfile=")) {
      launchOptions.dropFile = std::string(word.substr(11));
      if (launchOptions.dropFile.empty()) refuseOption(word, "names no file");
    } else if (word.starts_with("--hangup-file=")) {
      launchOptions.hangUpFile = std::string(word.substr(14));
      if (launchOptions.hangUpFile.empty()) refuseOption(word, "names no file");
    } else if (word == "--telnet-quiet") {
      launchOptions.telnetQuiet = true;
    }
  }
}

void onHangUp(int) { hangUpSignal = 1; }
void onTerminate(int signo) { terminateSignal = signo; }
void onResize(int) { terminalResized = 1; }

// A crash leaves the sysop's terminal usable, then ends as it would have.
void onFatal(int signo) {
  restoreTerminalFromSignal();
  removeAttachSocketFromSignal();
  signal(signo, SIG_DFL);
  raise(signo);
}

constexpr int outOfMemory = exitNumber(ExitCode::outOfMemory);

// An allocation that fails ends the run as a failed file operation does,
// with "Runtime error 8" and that code, never with an abort. Nothing is left
// half done: the record is only ever replaced whole by a rename. Should the
// end itself need memory that is not there, the terminal is put back and
// the process leaves at once.
void onAllocationFailure() {
  static bool failing = false;
  if (failing) {
    restoreTerminalFromSignal();
    _exit(outOfMemory);
  }
  failing = true;
  endWithRuntimeError(outOfMemory);
}

void handle(int signo, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume; poll and sleeps return early, so
  // the waits see the flags.
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

void installSignalHandlers() {
  handle(SIGHUP, onHangUp);
  handle(SIGTERM, onTerminate);
  handle(SIGINT, onTerminate);
  handle(SIGWINCH, onResize);
  signal(SIGPIPE, SIG_IGN);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action = {};
    action.sa_handler = onFatal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signo, &action, nullptr);
  }
}

// The caller's line for the link options.
LinkDevice chosenLink() {
  switch (launchOptions.linkKind) {
    case LinkKind::standardIo:
      return stdioLink;
    case LinkKind::socket:
      return socketLink;
    case LinkKind::serialPort:
    case LinkKind::serialDevice:
      break;
  }
  return serialLink;
}

}  // namespace

void initPlatform(int argc, char** argv) {
  readLinkOptions(argc, argv);
  std::set_new_handler(onAllocationFailure);
  installSignalHandlers();
  devices.clock = posixClock;
  devices.link = chosenLink();
  if (launchOptions.charset != CallerCharset::cp437 ||
      !launchOptions.charsetKnown)
    devices.link = withCallerCharset(devices.link);
  sysopTerminal = isSysopTerminal(launchOptions) && attachSysopTerminal();
  devices.console = posixConsole;
  holdDrawing(true);
}

bool hasSysopTerminal() { return sysopTerminal; }

std::string callerDeviceName(int comPort) { return serialDevicePath(comPort); }

namespace {

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
         type == SOCK_STREAM;
}

bool sameFile(int fd, const struct stat& other) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == other.st_dev &&
         st.st_ino == other.st_ino;
}

bool sameFile(int a, int b) {
  struct stat st;
  return fstat(b, &st) == 0 && sameFile(a, st);
}

// True when standard error leads to the caller: the BBS's pty or pipe, the
// socket, or the modem line.
bool errorIsCallerLine() {
  switch (launchOptions.linkKind) {
    case LinkKind::standardIo:
      return sameFile(2, 0) || sameFile(2, 1);
    case LinkKind::socket:
      return sameFile(2, launchOptions.socketFd);
    case LinkKind::serialDevice: {
      struct stat device;
      if (stat(launchOptions.serialDevice.c_str(), &device) == 0 &&
          sameFile(2, device))
        return true;
      break;
    }
    case LinkKind::serialPort:
      break;
  }
  // A modem line handed over on standard error names no port yet.
  const char* name = isatty(2) ? ttyname(2) : nullptr;
  return name != nullptr && std::string_view(name).starts_with("/dev/ttyS");
}

}  // namespace

bool adoptInheritedLink(int commType, int handle) {
  if (linkOptionGiven()) return true;
  if (commType == 2 && isStreamSocket(handle)) {
    launchOptions.linkKind = LinkKind::socket;
    launchOptions.socketFd = handle;
    devices.link = socketLink;
    return true;
  }
  if (commType == 1 && handle >= 0 && isatty(handle)) {
    launchOptions.linkKind = LinkKind::serialDevice;
    launchOptions.serialDevice = "/proc/self/fd/" + std::to_string(handle);
    devices.link = serialLink;
    return true;
  }
  // The caller is on standard input and output then; a terminal there is
  // the caller's, no sysop terminal.
  if (devices.console.pollFd() >= 0) devices.console.restore();
  sysopTerminal = false;
  launchOptions.linkKind = LinkKind::standardIo;
  devices.link = stdioLink;
  return false;
}

namespace {

int reportNode = 1;

// True when standard error is the sysop's terminal, where the local screen
// shows the message already.
bool errorIsSysopTerminal() {
  return devices.console.pollFd() >= 0 && (sameFile(2, 0) || sameFile(2, 1));
}

}  // namespace

void setReportNode(int node) { reportNode = node; }

void reportFailure(std::string_view text) {
  // The message's own line ends go; any other control byte shows as '?'.
  std::string line;
  for (char c : text) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  line = withVisibleControls(line);
  if (!errorIsCallerLine() && !errorIsSysopTerminal()) {
    std::string message = "tolven: node " + std::to_string(reportNode) + ": " +
                          line + "\n";
    ssize_t ignored = write(2, message.data(), message.size());
    (void)ignored;
  }
  openlog("tolven", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "node %d: %s", reportNode, line.c_str());
  closelog();
}

void reportStartupFailure(int node, std::string_view text) {
  setReportNode(node);
  reportFailure(text);
}

bool inputIsTerminal() { return isatty(0) == 1; }

bool terminalMayBeCallers(bool portOnTerminal) {
  if (!sysopTerminal || devices.console.pollFd() < 0) return false;
  const char* node = std::getenv("SBBSNODE");
  return portOnTerminal || (node != nullptr && *node != '\0');
}

namespace {

// The command-line word that starts with |prefix|, as given.
std::string optionWord(std::string_view prefix) {
  for (const std::string& word : launchOptions.arguments) {
    if (std::string_view(word).starts_with(prefix)) return word;
  }
  return std::string(prefix);
}

}  // namespace

std::string linkFailureReport(int comPort) {
  if (!launchOptions.charsetKnown) {
    return optionWord("--charset=") + ": not cp437, utf8 or auto";
  }
  switch (launchOptions.linkKind) {
    case LinkKind::socket: {
      const std::string word = optionWord("--socket=");
      if (launchOptions.socketFd < 0) return word + ": not a descriptor number";
      return word + ": descriptor " + std::to_string(launchOptions.socketFd) +
             " is not an open stream socket";
    }
    case LinkKind::serialDevice:
      return optionWord("--serial=") + ": " +
             describeFileFailure(launchOptions.serialDevice, "open",
                                 access(launchOptions.serialDevice.c_str(),
                                        F_OK) == 0
                                     ? exitNumber(ExitCode::accessDenied)
                                     : exitNumber(ExitCode::fileNotFound));
    case LinkKind::standardIo:
      return "--stdio: standard input and output cannot be used";
    case LinkKind::serialPort:
      break;
  }
  std::string report = "cannot open " + callerDeviceName(comPort);
  report += inputIsTerminal()
                ? "; the BBS runs doors on standard input: add --stdio"
                : "; a telnet BBS wants --stdio or --socket=FD";
  return report;
}

void tellCallerBeforeStart(std::string_view line, bool onTerminal) {
  const std::string text = withVisibleControls(std::string(line)) + "\r\n";
  int fd = -1;
  if (onTerminal || launchOptions.linkKind == LinkKind::standardIo) {
    fd = 1;
  } else if (launchOptions.linkKind == LinkKind::socket &&
             isStreamSocket(launchOptions.socketFd)) {
    fd = launchOptions.socketFd;
  }
  if (fd < 0) return;
  // A line that takes nothing now gets nothing: the door is ending.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (fd == launchOptions.socketFd) {
    ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    (void)ignored;
  } else {
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}
