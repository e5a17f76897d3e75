// SPDX-License-Identifier: MIT
#include "verifier/logs.h"

#include "terminal/cp437.h"

#include <string>

#include "platform/devices.h"
#include "support/clock_time.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/verifier_state.h"

namespace {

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

void appendEntry(std::string_view fileName, std::string_view title,
                 std::string_view text, bool emptyLineAfter) {
  const Text date = dateStamp();
  PathText path = verifierConfig.logDirectory;
  path += fileName;

  // A new log appears with its header already in it, written by the one
  // node whose creation succeeds, so a log that several nodes start at once
  // gets exactly one header, before every entry.
  const std::string header = logHeader(title, date);
  if (!fileExists(path)) createNewFile(path, header);

  // Only a file that starts with the log's first line is ever cut at its
  // end mark.
  const std::string_view firstLine =
      std::string_view(header).substr(0, header.find('\n') + 1);
  TextFile file;
  openForAppending(file, path, firstLine);
  std::string line(logLine(date, timeStamp(), visibleLogText(text)).view());
  line += emptyLineAfter ? "\r\n\r\n" : "\r\n";
  appendText(file, line);
  closeFile(file);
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

void logCaller(std::string_view text) {
  appendEntry("CALLERS.LOG", "Callers", text, false);
}
