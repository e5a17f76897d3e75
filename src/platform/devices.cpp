// SPDX-License-Identifier: MIT
// Start of the process: the link options, the signal handlers and the real
// devices.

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
      int code = descriptorOf(word.substr(14));
      if (code >= 0 && code <= 255) launchOptions.hangUpExit = code;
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
  if (isSysopTerminal(launchOptions)) attachSysopTerminal();
  devices.console = posixConsole;
}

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
  launchOptions.linkKind = LinkKind::standardIo;
  devices.link = stdioLink;
  return false;
}

void reportStartupFailure(int node, std::string_view text) {
  if (devices.console.pollFd() >= 0) return;
  // The message's own line ends go; any other control byte shows as '?'.
  std::string line;
  for (char c : text) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  line = withVisibleControls(line);
  if (!errorIsCallerLine()) {
    std::string message = "tolven: node " + std::to_string(node) + ": " +
                          line + "\n";
    ssize_t ignored = write(2, message.data(), message.size());
    (void)ignored;
  }
  openlog("tolven", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "node %d: %s", node, line.c_str());
  closelog();
}
