// SPDX-License-Identifier: MIT
// Failures told to the sysop: the system log, and standard error unless
// that is the caller's line or the sysop's terminal; and the one plain line
// a caller gets of a door that cannot start.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/startup_report.h"
#include "platform/text_files.h"
#include "terminal/cp437.h"

namespace {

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
  // Synchronet runs a Standard I/O door on the caller's pty with standard
  // error a pipe it copies to the caller's screen (and to its own log).
  const char* bbsNode = std::getenv("SBBSNODE");
  if (bbsNode != nullptr && *bbsNode != '\0' && isatty(0)) return true;
  switch (launchOptions.linkKind) {
    case LinkKind::standardIo:
      return sameFile(2, 0) || sameFile(2, 1);
    case LinkKind::socket:
    case LinkKind::connect:
      return launchOptions.socketFd >= 0 && sameFile(2, launchOptions.socketFd);
    case LinkKind::serialDevice: {
      if (launchOptions.serialFd >= 0) return sameFile(2, launchOptions.serialFd);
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

namespace {

int reportNode = 1;

// True when standard error is the sysop's terminal, where the local screen
// shows the message already.
bool errorIsSysopTerminal() {
  return devices.console.pollFd() >= 0 && (sameFile(2, 0) || sameFile(2, 1));
}

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
         type == SOCK_STREAM;
}

// The command-line word that starts with |prefix|, as given.
std::string optionWord(std::string_view prefix) {
  for (const std::string& word : launchOptions.arguments) {
    if (std::string_view(word).starts_with(prefix)) return word;
  }
  return std::string(prefix);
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
  if (!hasSysopTerminal() || devices.console.pollFd() < 0) return false;
  const char* node = std::getenv("SBBSNODE");
  return portOnTerminal || (node != nullptr && *node != '\0');
}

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
      if (access(launchOptions.serialDevice.c_str(), F_OK) != 0) {
        return optionWord("--serial=") + ": no such device";
      }
      return optionWord("--serial=") + ": " +
             describeFileFailure(launchOptions.serialDevice,
                                 "open as a serial line",
                                 exitNumber(ExitCode::accessDenied));
    case LinkKind::standardIo:
      return "--stdio: standard input and output cannot be used";
    case LinkKind::connect:
      return optionWord("--connect=") + ": cannot connect";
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
  // The message's own line ends go, as in the report; one CR LF ends it.
  std::string plain;
  for (char c : line) {
    if (c != '\r' && c != '\n') plain.push_back(c);
  }
  const std::string text = withVisibleControls(plain) + "\r\n";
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
