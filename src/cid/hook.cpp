// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp and tests/mgetty_test.cpp.
#include "cid/hook.h"

#include <string>
#include <string_view>
#include <vector>

#include "cid/caller_line.h"
#include "cid/cid_config.h"
#include "cid/hook_report.h"
#include "cid/node_access.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/dos_path.h"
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

// Tries at opening the activity log, 1 ms apart.
constexpr int logOpenTries = 200;

// Writes the caller-ID file; when that fails, takes the old one away so
// that the door never verifies this caller against the last caller's
// number.
void writeCallerIdFile(const VerifierConfig& config, const std::string& where,
                       const std::string& line) {
  const std::string_view path = config.callerIdFile.view();
  if (path.empty()) {
    hookFail(where + ": line 5 names no caller-ID file");
    return;
  }
  int error = 0;
  if (hostReplaceFile(path, line, error)) return;
  std::string message = where + ": cannot write the caller-ID file " +
                        hostPath(path) + ": " + dosErrorText(error);
  message += hostRemove(path, error)
                 ? "; no old file is left for the door"
                 : "; the old file stays: " + dosErrorText(error);
  hookFail(message);
}

// The activity log entry of a refusal, written by the door's own log
// writer. A door on another node may hold the log for a moment while it
// appends; the hook waits for it a little, not the door's five seconds,
// since the second ring is coming.
void logRefusal(const std::string& where, std::string_view text) {
  std::string path(verifierConfig.logDirectory.view());
  path += "ACTIVITY.LOG";
  int error = 0;
  switch (tryLogActivity(text, logOpenTries, error)) {
    case LogWrite::written:
      return;
    case LogWrite::held:
      hookFail(where + ": cannot open " + hostPath(path));
      return;
    case LogWrite::failed:
      break;
  }
  hookFail(where + ": cannot write " + hostPath(path) + ": " +
           dosErrorText(error));
}

// True when NUMBERS.BAD in the node's directory holds |value|, read and
// compared by the door's own reader, so that the hook refuses exactly the
// numbers the door would hang up on.
bool inBadNumbers(const VerifierConfig& config, const std::string& where,
                  std::string_view value) {
  const Text callerNumber = shapePhoneNumber(
      lastSevenCharacters(value), config.phoneMask, config.areaCode);
  bool hit = false;
  int error = 0;
  switch (readBadNumbers(callerNumber, config.phoneMask, config.areaCode, hit,
                         error)) {
    case ListRead::read:
      return hit;
    case ListRead::missing:
      hookFail(where + ": NUMBERS.BAD: no such file; the call is answered");
      return false;
    case ListRead::failed:
      break;
  }
  hookFail(where + ": NUMBERS.BAD: " +
       (error == 0 ? std::string("cannot be opened") : dosErrorText(error)) +
       "; the call is answered");
  return false;
}

}  // namespace

int runHook(const HookRequest& request) {
  devices.clock = posixClock;
  switch (request.action) {
    case HookRequest::Action::help:
      writeStandardOutput(hookHelpText());
      return 0;
    case HookRequest::Action::usageError:
      hookFail(request.problem + " (see tolven-cid --help)");
      return 0;
    case HookRequest::Action::run:
      break;
  }

  std::string text;
  if (!readCidConfig(request.configFile, text)) return 0;
  std::vector<std::string> problems;
  const std::vector<CidLine> lines =
      parseCidConfig(text, request.configFile, problems);
  for (const std::string& problem : problems) hookFail(problem);
  const CidLine* line = lineForTty(lines, request.tty);
  if (line == nullptr) {
    hookFail(request.configFile + ": no line for \"" + request.tty + "\"");
    return 0;
  }

  std::string bytes;
  if (!enterNode(*line, request.configFile, bytes)) return 0;
  // The node's settings, in the record the door's own helpers read.
  VerifierConfig& config = verifierConfig;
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
  logRefusal(where, "Call Refused at the Ring: " + refusal);
  hookReport(false, request.tty + ": call from " + value +
                    " refused at the ring: " + refusal);
  return 1;
}
