// SPDX-License-Identifier: MIT
#include "cid/caller_line.h"

#include <cstddef>

#include "verifier/caller_id.h"

namespace {

// Makes the caller-ID file's value and line: deliveredCallerIdValue decides the value, and date
// and time become two-digit fields padded with a zero, so that month 1 and day 5 give 0105.
std::string twoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return value % 100 < 10 ? "0" + text : text;
}

}  // namespace

std::string callerIdFileValue(std::string_view callerId) {
  return deliveredCallerIdValue(callerId);
}

std::string callerIdFileLine(std::string_view value, int month, int day,
                             int hour, int minute) {
  std::string line = "DATE = " + twoDigits(month) + twoDigits(day);
  line += "  TIME = " + twoDigits(hour) + twoDigits(minute);
  line += "  NMBR = ";
  line += value;
  line += "\r\n";
  return line;
}
