// Start of the process: the link options, the signal handlers and the real
// devices.

#include <signal.h>

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/attach_posix.h"
#include "platform/clock_posix.h"
#include "platform/console_posix.h"
#include "platform/links.h"
#include "platform/platform.h"
#include "platform/posix.h"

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
