// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp and tests/mgetty_test.cpp.
#include "cid/hook.h"

#include "terminal/cp437.h"

#include <cstddef>
#include <cstdint>

#include "cid/caller_line.h"
#include "cid/cid_config.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/exit_code.h"
#include "platform/file_replace.h"
#include "platform/system.h"
#include "platform/text_files.h"
#include "support/files.h"
#include "verifier/caller_id.h"
#include "verifier/lists.h"
#include "verifier/logs.h"
#include "verifier/verifier_config.h"
#include "verifier/verifier_state.h"

namespace {

constexpr const char* programName = "tolven-cid";

// Larger files than these are not what they should be.
constexpr std::size_t maxConfigBytes = 1 << 20;
constexpr std::size_t maxListBytes = inputFileLimit;

// Tries at opening the activity log, 1 ms apart.
constexpr int logOpenTries = 200;

void report(bool error, const std::string& message) {
  writeStandardError(std::string(programName) + ": " + message + "\n");
  writeSystemLog(programName, error, message);
}

void fail(const std::string& message) { report(true, message); }

std::string quoted(std::string_view text) {
  return "\"" + withVisibleControls(text) + "\"";
}

void splitPath(const std::string& path, std::string& directory,
               std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string dosErrorText(int dosError) {
  switch (dosError) {
    case exitNumber(ExitCode::fileNotFound):
      return "no such file";
    case exitNumber(ExitCode::pathNotFound):
      return "no such directory";
    case exitNumber(ExitCode::tooManyOpenFiles):
      return "too many open files";
    case exitNumber(ExitCode::accessDenied):
      return "access denied";
    case exitNumber(ExitCode::readShort):
      return "read failed";
    case exitNumber(ExitCode::writeFailed):
      return "write failed";
    default:
      return "error " + std::to_string(dosError);
  }
}

// Reads the companion's own configuration. As root it must belong to root
// and be writable by root alone: it says which user the hook becomes.
bool readCidConfig(const std::string& path, std::string& text) {
  std::string directory, name, why;
  splitPath(path, directory, name);
  const int directoryFd = openDirectory(directory, why);
  if (directoryFd < 0) {
    fail(path + ": " + why);
    return false;
  }
  FileFacts facts;
  const int fd = openInDirectory(directoryFd, name, true, facts, why);
  closeDescriptor(directoryFd);
  if (fd < 0) {
    fail(path + ": " + why);
    return false;
  }
  if (!facts.regular) {
    closeDescriptor(fd);
    fail(path + ": not a regular file");
    return false;
  }
  if (runningAsRoot() && (facts.owner != 0 || (facts.mode & 022) != 0)) {
    closeDescriptor(fd);
    fail(path + ": must belong to root and be writable by root alone");
    return false;
  }
  if (!readAndClose(fd, text, maxConfigBytes, why)) {
    fail(path + ": " + why);
    return false;
  }
  return true;
}

// Opens the node's door configuration file, gives up root for its owner and
// enters its directory; |bytes| gets the file. False, with the failure
// reported, when the hook must not go on.
bool enterNode(const CidLine& line, const std::string& cidConfig,
               std::string& bytes) {
  const std::string& path = line.doorConfigFile;
  const std::string where =
      path + " (" + cidConfig + ":" + std::to_string(line.lineNumber) + ")";
  std::string directory, name, why;
  splitPath(path, directory, name);
  const int directoryFd = openDirectory(directory, why);
  if (directoryFd < 0) {
    fail(where + ": " + why);
    return false;
  }
  // The owner that counts is the owner of the file actually opened: a link
  // put in its place is refused, not followed to someone else's file.
  FileFacts facts;
  const int fd = openInDirectory(directoryFd, name, false, facts, why);
  if (fd < 0 || !facts.regular) {
    if (fd >= 0) why = "not a regular file";
    closeDescriptor(fd);
    closeDescriptor(directoryFd);
    fail(where + ": " + why);
    return false;
  }

  if (runningAsRoot()) {
    std::string user;
    uint32_t group = 0;
    if (facts.owner == 0) {
      why = "belongs to root; the node's files are written only as the "
            "user who owns it";
    } else if (!lookUpUser(facts.owner, user, group)) {
      why = "belongs to user id " + std::to_string(facts.owner) +
            ", who is not in the user database";
    } else if (!becomeUser(facts.owner, group, user, why)) {
      why = "cannot become " + user + ": " + why;
    } else {
      why.clear();
    }
    if (!why.empty()) {
      closeDescriptor(fd);
      closeDescriptor(directoryFd);
      fail(where + ": " + why);
      return false;
    }
  }

  if (!readAndClose(fd, bytes, maxConfigBytes, why)) {
    closeDescriptor(directoryFd);
    fail(where + ": " + why);
    return false;
  }
  if (!enterDirectory(directoryFd, why)) {
    fail(directory + ": " + why);
    return false;
  }
  return true;
}

// Writes the caller-ID file; when that fails, takes the old one away so
// that the door never verifies this caller against the last caller's
// number.
void writeCallerIdFile(const VerifierConfig& config, const std::string& where,
                       const std::string& line) {
  const std::string_view path = config.callerIdFile.view();
  if (path.empty()) {
    fail(where + ": line 5 names no caller-ID file");
    return;
  }
  int error = 0;
  if (hostReplaceFile(path, line, error)) return;
  std::string message = where + ": cannot write the caller-ID file " +
                        hostPath(path) + ": " + dosErrorText(error);
  message += hostRemove(path, error)
                 ? "; no old file is left for the door"
                 : "; the old file stays: " + dosErrorText(error);
  fail(message);
}

// The activity log entry of a refusal, in the door's format.
void logRefusal(const VerifierConfig& config, const std::string& where,
                std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  posixClock.readDate(year, month, day);
  posixClock.readTime(hour, minute, second);
  const Text date = dateStampOf(year, month, day);
  std::string path(config.logDirectory.view());
  path += "ACTIVITY.LOG";

  int error = 0;
  const std::string header = logHeader("Activity", date);
  if (hostCreateNew(path, header, error) == CreateResult::failed) {
    fail(where + ": cannot create " + hostPath(path) + ": " +
         dosErrorText(error));
    return;
  }
  // A door on another node may hold the log for a moment while it appends;
  // the hook waits for it a little, not the door's five seconds, since the
  // second ring is coming.
  const std::string_view firstLine =
      std::string_view(header).substr(0, header.find('\n') + 1);
  int fd = -1;
  for (int tries = 1; !hostOpenAppend(path, fd, firstLine); ++tries) {
    if (tries == logOpenTries) {
      fail(where + ": cannot open " + hostPath(path));
      return;
    }
    posixClock.waitMs(1);
  }
  std::string entry(
      logLine(date, timeStampOf(hour, minute, second), text).view());
  entry += "\r\n";
  bool written = hostAppend(fd, reinterpret_cast<const uint8_t*>(entry.data()),
                            entry.size(), error);
  int closeError = 0;
  if (!hostClose(fd, closeError) && written) {
    written = false;
    error = closeError;
  }
  if (!written) {
    fail(where + ": cannot write " + hostPath(path) + ": " +
         dosErrorText(error));
  }
}

// True when NUMBERS.BAD in the node's directory holds |value|, compared as
// the door compares it.
bool inBadNumbers(const VerifierConfig& config, const std::string& where,
                  std::string_view value) {
  std::string bytes, why;
  const int directoryFd = openDirectory(".", why);
  FileFacts facts;
  const int fd = directoryFd < 0 ? -1
                                 : openInDirectory(directoryFd,
                                                   hostPath("NUMBERS.BAD"),
                                                   true, facts, why);
  closeDescriptor(directoryFd);
  if (fd >= 0 && !facts.regular) {
    closeDescriptor(fd);
    why = "not a regular file";
  } else if (fd >= 0) {
    why.clear();
  }
  if (fd < 0 || !why.empty()) {
    fail(where + ": NUMBERS.BAD: " + why + "; the call is answered");
    return false;
  }
  if (!readAndClose(fd, bytes, maxListBytes, why)) {
    fail(where + ": NUMBERS.BAD " + why + "; the call is answered");
    return false;
  }
  const Text callerNumber = shapePhoneNumber(
      lastSevenCharacters(value), config.phoneMask, config.areaCode);
  TextFile list = textFileOf(std::move(bytes));
  Text entry;
  bool hit = false;
  while (!atEndOfFile(list)) {
    readLine(list, entry);
    if (badNumberEntryMatches(entry, callerNumber, config.phoneMask,
                              config.areaCode)) {
      hit = true;
    }
  }
  return hit;
}

}  // namespace

HookRequest parseHookArguments(const std::vector<std::string>& arguments) {
  HookRequest request;
  std::string value;
  if (environmentValue("TOLVEN_CID_CONFIG", value) && !value.empty()) {
    request.configFile = value;
  }
  bool fromEnvironment = false;
  std::vector<std::string> positional;
  for (const std::string& word : arguments) {
    if (word == "--help" || word == "-h") {
      request.action = HookRequest::Action::help;
      return request;
    } else if (word.rfind("--config=", 0) == 0) {
      request.configFile = word.substr(9);
    } else if (word == "--from-env") {
      fromEnvironment = true;
    } else if (word.rfind("--", 0) == 0) {
      request.action = HookRequest::Action::usageError;
      request.problem = "unknown option " + quoted(word);
      return request;
    } else {
      positional.push_back(word);
    }
  }
  if (request.configFile.empty()) {
    request.action = HookRequest::Action::usageError;
    request.problem = "--config names no file";
    return request;
  }
  if (fromEnvironment) {
    if (!positional.empty()) {
      request.action = HookRequest::Action::usageError;
      request.problem = "--from-env takes no other arguments";
      return request;
    }
    if (!environmentValue("DEVICE", request.tty) || request.tty.empty()) {
      request.action = HookRequest::Action::usageError;
      request.problem = "--from-env: DEVICE is not set";
      return request;
    }
    if (!environmentValue("CALLER_ID", request.callerId)) {
      request.callerId = "none";
    }
  } else if (positional.size() < 2 || positional.size() > 5) {
    request.action = HookRequest::Action::usageError;
    request.problem = "expected TTY CALLERID [NAME DISTRING CALLED]";
    return request;
  } else {
    request.tty = positional[0];
    request.callerId = positional[1];
  }
  request.tty = std::string(ttyNameOf(request.tty));
  return request;
}

std::string hookHelpText() {
  return "Usage: tolven-cid TTY CALLERID [NAME DISTRING CALLED]\n"
         "       tolven-cid --from-env\n"
         "Writes the caller-ID file of the node on modem line TTY, as\n"
         "mgetty's cnd-program, so that the door verifies this call's number.\n"
         "\n"
         "  --config=FILE  the configuration (default " +
         std::string(defaultCidConfig) +
         ",\n"
         "                 or the file TOLVEN_CID_CONFIG names)\n"
         "  --from-env     take the line and the number from mgetty's DEVICE\n"
         "                 and CALLER_ID variables\n"
         "  --help         this text\n"
         "\n"
         "Configuration, one line per modem line:\n"
         "  TTY DOOR-CONFIG-FILE [reject-bad-numbers] [reject-withheld]\n"
         "  ttyS0 /home/bbs/node1/TOLVE1.CFG reject-bad-numbers\n"
         "\n"
         "Exit status: 1 when the call is refused at the ring, else 0.\n"
         "See tolven-cid(1).\n";
}

int runHook(const HookRequest& request) {
  switch (request.action) {
    case HookRequest::Action::help:
      writeStandardOutput(hookHelpText());
      return 0;
    case HookRequest::Action::usageError:
      fail(request.problem + " (see tolven-cid --help)");
      return 0;
    case HookRequest::Action::run:
      break;
  }

  std::string text;
  if (!readCidConfig(request.configFile, text)) return 0;
  std::vector<std::string> problems;
  const std::vector<CidLine> lines =
      parseCidConfig(text, request.configFile, problems);
  for (const std::string& problem : problems) fail(problem);
  const CidLine* line = lineForTty(lines, request.tty);
  if (line == nullptr) {
    fail(request.configFile + ": no line for " + quoted(request.tty));
    return 0;
  }

  std::string bytes;
  if (!enterNode(*line, request.configFile, bytes)) return 0;
  VerifierConfig config;
  TextFile file = textFileOf(std::move(bytes));
  parseVerifierConfig(file, config);
  const std::string& where = line->doorConfigFile;

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  posixClock.readDate(year, month, day);
  posixClock.readTime(hour, minute, second);
  const std::string value = callerIdFileValue(request.callerId);
  writeCallerIdFile(config, where,
                    callerIdFileLine(value, month, day, hour, minute));

  const CallerIdKind kind = classifyCallerId(value);
  std::string refusal;
  if (line->rejectWithheld && kind == CallerIdKind::privateNumber) {
    refusal = "Number is Private or Blocked";
  } else if (line->rejectBadNumbers && kind == CallerIdKind::number &&
             inBadNumbers(config, where, value)) {
    refusal = "Number in BAD Numbers List";
  }
  if (refusal.empty()) return 0;
  logRefusal(config, where, "Call Refused at the Ring: " + refusal);
  report(false, withVisibleControls(request.tty) + ": call from " + value +
                    " refused at the ring: " + refusal);
  return 1;
}
