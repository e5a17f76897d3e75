// SPDX-License-Identifier: MIT
#include "support/text.h"

#include <string>

#include "platform/devices.h"

namespace {

// Compares character codes directly, so codes above 127, which may be negative as char, need no
// conversion and the locale has no influence.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A pipe code begins at |i| (counted from 0): "|", any character, a digit.
bool pipeCodeAt(std::string_view text, std::size_t i) {
  // Adding on the left keeps short texts from wrapping an unsigned subtraction. All three
  // characters must be present: in "ab|1" no code begins.
  return i + 2 < text.size() && text[i] == '|' && isDigit(text[i + 2]);
}

}  // namespace

Text intToStr(int32_t value) { return Text(std::to_string(value)); }

// Every failure gives 0, so a caller cannot tell a malformed text from a real zero.
int32_t strToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }
  if (i < text.size() && text[i] == '$') {
    i++;
    if (i == text.size()) return 0;
    uint64_t value = 0;
    for (; i < text.size(); i++) {
      int digit = hexDigitValue(text[i]);
      if (digit < 0) return 0;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Testing after each digit keeps the value within 32 bits before the next multiplication, so
      // a long text cannot overflow 64 bits.
      if (value > 0xFFFFFFFFu) return 0;
    }
    // A hexadecimal value is a 32-bit pattern: eight F digits read as -1.
    uint32_t pattern = static_cast<uint32_t>(value);
    // Negates modulo 2 to the 32nd: "-$10" becomes FFFFFFF0, which reads as -16.
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }
  if (i == text.size()) return 0;
  // 64 bits hold 2147483648, one more than an int32_t can. The loop lets that value through
  // because it is valid after a minus sign; the check after the negation rejects it without one.
  int64_t value = 0;
  for (; i < text.size(); i++) {
    if (!isDigit(text[i])) return 0;
    value = value * 10 + (text[i] - '0');
    // Leading zeros keep |value| at 0, so they never count against the range.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 0;
  return static_cast<int32_t>(value);
}

Text repeatChar(char c, int count) {
  if (count <= 0) return Text();
  return Text(std::string(static_cast<std::size_t>(count > 255 ? 255 : count), c));
}

namespace {

std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

Text upperCase(std::string_view text) {
  return Text(upperCased(text.substr(0, Text::capacity)));
}

PathText upperCasePath(std::string_view path) {
  return PathText(upperCased(path.substr(0, PathText::capacity)));
}

bool isAllDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

Text trimBlanks(std::string_view text) {
  // Finding no non-blank character means the text is empty or all blanks; after that check a last
  // one must exist too.
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return Text();
  std::size_t last = text.find_last_not_of(' ');
  return Text(text.substr(first, last - first + 1));
}

Text firstWord(std::string_view text) {
  Text trimmed = trimBlanks(text);
  std::size_t blank = trimmed.view().find(' ');
  // Without a blank, find gives npos and substr takes the whole text.
  return Text(trimmed.view().substr(0, blank));
}

Text stripPipeCodes(std::string_view text) {
  std::string result(text.substr(0, Text::capacity));
  std::size_t i = 0;
  // The position moves only past characters that stay. In "|07|B0Two words" the second code slides
  // to position 0 and is removed there as well.
  while (i < result.size()) {
    if (pipeCodeAt(result, i)) {
      // Deleting may form a new code at the same position: look again.
      result.erase(i, 3);
    } else {
      i++;
    }
  }
  return Text(result);
}

uint8_t pipeCodeLength(std::string_view text) {
  unsigned count = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (pipeCodeAt(text, i)) count += 3;
  }
  // The count wraps at 256: 86 separate codes make 258, which is returned as 2.
  return static_cast<uint8_t>(count);
}

Text padToWidth(std::string_view text, int width) {
  std::string result(text.substr(0, Text::capacity));
  // Must come before the conversion to size_t, which would turn a negative width into a huge one.
  if (width < 0) width = 0;
  std::size_t target = static_cast<std::size_t>(width);
  if (stripPipeCodes(result).size() > target) {
    // Codes anywhere in the text add to the length kept: "abcdef|07" at width 2 keeps 3 + 2 = 5
    // characters, "abcde".
    std::size_t keep = pipeCodeLength(result) + target;
    // Overlapping codes can put the cut past the end: "||05" at width 0 gives 6 for 4 characters.
    // Erasing from there would throw, so the text stays whole.
    if (keep < result.size()) result.erase(keep);
  }
  // A 255-character text cannot grow, whatever its visible length.
  while (stripPipeCodes(result).size() < target &&
         result.size() < Text::capacity) {
    result.push_back(' ');
  }
  return Text(result);
}

Text centerText(std::string_view text, int windowRight) {
  int visible = static_cast<int>(stripPipeCodes(text).size());
  // Each half is rounded down by itself. Sixteen visible characters in the default window give 39
  // - 8 - 1 = 30 blanks.
  int blanks = windowRight / 2 - visible / 2 - 1;
  if (blanks < 1) return Text(text);
  Text result = repeatChar(' ', blanks);
  result += text;
  return result;
}

void hideCursor() { devices.console.setCursorVisible(false); }

void showCursor() { devices.console.setCursorVisible(true); }

ElapsedTime elapsedTime(int32_t laterHour, int32_t laterMinute,
                        int32_t laterSecond, int32_t earlierHour,
                        int32_t earlierMinute, int32_t earlierSecond) {
  // Only the hours decide whether the later reading is on the next day.
  if (laterHour < earlierHour) laterHour += 24;
  // Signed 32-bit arithmetic that wraps instead of overflowing.
  auto seconds = [](int32_t h, int32_t m, int32_t s) {
    return static_cast<uint32_t>(h) * 3600u + static_cast<uint32_t>(m) * 60u +
           static_cast<uint32_t>(s);
  };
  // Reading the wrapped difference as signed turns an earlier time within the same hour into a
  // negative number: 10:20:00 against 10:30:15 gives -615.
  int32_t d = static_cast<int32_t>(
      seconds(laterHour, laterMinute, laterSecond) -
      seconds(earlierHour, earlierMinute, earlierSecond));
  ElapsedTime result{};
  result.hours = static_cast<int16_t>(d >= 3600 ? d / 3600 : 0);
  // The remainder keeps the sign of d. For 9005 seconds the steps give 2 hours, 30 minutes and 5
  // seconds; for -615 hours and minutes stay 0 and the seconds become -15.
  d %= 3600;
  result.minutes = static_cast<int16_t>(d >= 60 ? d / 60 : 0);
  d %= 60;
  result.seconds = static_cast<int16_t>(d);
  return result;
}
