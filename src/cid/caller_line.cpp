// SPDX-License-Identifier: MIT
#include "cid/caller_line.h"

#include <cstddef>

namespace {

// More digits than any telephone number has: not a number.
constexpr std::size_t maxDigits = 32;

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')' || c == '.';
}

std::string twoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return value % 100 < 10 ? "0" + text : text;
}

}  // namespace

std::string callerIdFileValue(std::string_view callerId) {
  if (callerId == "P" || callerId == "p") return "P";
  std::string value;
  std::size_t digits = 0;
  for (char c : callerId) {
    if (c >= '0' && c <= '9') {
      value += c;
      ++digits;
    } else if (c == '+' && value.empty()) {
      value += c;
    } else if (!isSeparator(c)) {
      return "O";
    }
  }
  if (digits == 0 || digits > maxDigits) return "O";
  return value;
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
