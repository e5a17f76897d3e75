// SPDX-License-Identifier: MIT
#include "verifier/logs.h"

#include "terminal/cp437.h"

#include <string>

#include "platform/devices.h"
#include "platform/program.h"
#include "platform/text_files.h"
#include "support/clock_time.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/verifier_state.h"

namespace {

// The door's tries at opening a log: the 5001 of every text file's open.
constexpr int doorLogOpenTries = 5001;

Text twoDigits(int value) {
  Text text = intToStr(value);
  if (value < 10) {
    Text padded = "0";
    padded += text.view();
    return padded;
  }
  return text;
}

Text joined(int first, int second, int third, char separator) {
  Text text = twoDigits(first);
  text += separator;
  text += twoDigits(second).view();
  text += separator;
  text += twoDigits(third).view();
  return text;
}

// Appends one entry to |fileName| in the log directory, creating the log
// with its header first when it is missing, with |tries| tries at opening
// it. On `failed`, |dosError| holds the DOS error.
LogWrite writeEntry(std::string_view fileName, std::string_view title,
                    std::string_view text, bool emptyLineAfter, int tries,
                    int& dosError) {
  const Text date = dateStamp();
  PathText path = verifierConfig.logDirectory;
  path += fileName;

  // A new log appears with its header already in it, written by the one
  // node whose creation succeeds, so a log that several nodes start at once
  // gets exactly one header, before every entry.
  const std::string header = logHeader(title, date);
  if (!fileExists(path) &&
      hostCreateNew(path, header, dosError) == CreateResult::failed) {
    return LogWrite::failed;
  }

  // Only a file that starts with the log's first line is ever cut at its
  // end mark.
  const std::string_view firstLine =
      std::string_view(header).substr(0, header.find('\n') + 1);
  TextFile file;
  if (!tryOpenForAppending(file, path, firstLine, tries)) {
    // Only a lock of another program is a log held; a refusal lasts.
    if (file.openError == 0) return LogWrite::held;
    dosError = file.openError;
    return LogWrite::failed;
  }
  std::string line(logLine(date, timeStamp(), visibleLogText(text)).view());
  line += emptyLineAfter ? "\r\n\r\n" : "\r\n";
  if (!tryAppendText(file, line, dosError)) {
    int closeError = 0;
    tryCloseFile(file, closeError);
    return LogWrite::failed;
  }
  return tryCloseFile(file, dosError) ? LogWrite::written : LogWrite::failed;
}

// The door's form: a log held through every try, or any other failure, ends
// the program as a text file's open, write or close does.
void appendEntry(std::string_view fileName, std::string_view title,
                 std::string_view text, bool emptyLineAfter) {
  int dosError = 0;
  switch (writeEntry(fileName, title, text, emptyLineAfter,
                     doorLogOpenTries, dosError)) {
    case LogWrite::written:
      return;
    case LogWrite::held:
      endForHeldFile();
    case LogWrite::failed:
      break;
  }
  PathText path = verifierConfig.logDirectory;
  path += fileName;
  endOnFileError(path, "write to", dosError);
}

}  // namespace

Text dateStamp() {
  int year = 0, month = 0, day = 0;
  devices.clock.readDate(year, month, day);
  return dateStampOf(year, month, day);
}

Text dateStampOf(int year, int month, int day) {
  return joined(month, day, year % 100, '-');
}

Text timeStampOf(int hour, int minute, int second) {
  return joined(hour, minute, second, ':');
}

Text timeStamp() {
  const ClockTime now = readClockTime();
  return timeStampOf(now.hour, now.minute, now.second);
}

Text logLine(std::string_view date, std::string_view time,
             std::string_view text) {
  Text line = "> ";
  line += date;
  line += " ";
  line += time;
  line += " TOL116  ";
  line += text;
  return line;
}

std::string logHeader(std::string_view title, std::string_view date) {
  std::string rule = "\xF9-";
  rule += repeatChar('\xC4', 70).view();
  rule += "-\xF9";
  std::string header = rule + "\r\n";
  header += "  TOLVEN ";
  header += title;
  header += " Log Created on ";
  header += date;
  header += "\r\n";
  header += rule + "\r\n";
  header += "\r\n";
  return header;
}

Text visibleLogText(std::string_view text) {
  return Text(withVisibleControls(Text(text).view()));
}

void logActivity(std::string_view text, bool emptyLineAfter) {
  appendEntry("ACTIVITY.LOG", "Activity", text, emptyLineAfter);
}

LogWrite tryLogActivity(std::string_view text, int tries, int& dosError) {
  return writeEntry("ACTIVITY.LOG", "Activity", text, false, tries, dosError);
}

void logCaller(std::string_view text) {
  appendEntry("CALLERS.LOG", "Callers", text, false);
}
