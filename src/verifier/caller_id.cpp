// SPDX-License-Identifier: MIT
#include "verifier/caller_id.h"

#include <cstddef>

#include "door/output.h"
#include "door/prompts.h"
#include "door/screen_file.h"
#include "link/caller_link.h"
#include "platform/startup_report.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/logs.h"
#include "verifier/verdict.h"
#include "verifier/verifier_state.h"

namespace {

// Decimal digits, after blanks and an optional "+", whose value does not fit
// in 32 bits. strToInt reads such a text as 0, yet a caller-ID unit that
// delivers a long number has delivered a number.
bool isOverlongDigits(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && value[i] == '+') ++i;
  std::string_view digits = value.substr(i);
  // A minus sign, a letter or a blank behind the digits ends up here, so "-15551234567" is not an
  // overlong number.
  if (digits.empty() || !isAllDigits(digits)) return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Between texts of equal length, text order is numeric order, so ten digits can be compared
  // without converting them. "5551234567" is over the limit; "0000000001234567" has shrunk to
  // seven digits and is left to strToInt.
  return digits.size() > 10 ||
         (digits.size() == 10 && digits > std::string_view("2147483647"));
}

// More digits than any telephone number has: not a number.
constexpr std::size_t maxDeliveredDigits = 32;

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')' || c == '.';
}

// Judges the shape, not the value of a group. A telephone number written with dots, such as
// 555.123.4567, fails because its last group has four digits.
bool isIpv4Address(std::string_view text) {
  int groups = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view group = text.substr(start, end - start);
    if (group.empty() || group.size() > 3 || !isAllDigits(group)) return false;
    ++groups;
    if (end == text.size()) return groups == 4;
    // end is below text.size() here, so start is at most the size and substr stays valid; a dot at
    // the end gives an empty group, which is refused.
    start = end + 1;
  }
}

bool isIpv6Address(std::string_view text) {
  int colons = 0;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (c == ':') {
      ++colons;
    } else if (!hex && c != '.') {
      return false;
    }
  }
  // One colon is not enough, so a text like "12:30" is no address.
  return colons >= 2;
}

// The value the door takes when nothing usable was delivered.
constexpr const char* noCallerIdValue = "O";

// What acquireCallerId takes as the value: the delivered caller ID when there
// is one, else the caller-ID file's first line. False when there is neither
// (the file is missing).
bool callerIdOfThisCall(Text& value) {
  if (launchOptions.callerIdGiven) {
    value = deliveredCallerIdValue(launchOptions.callerId);
    return true;
  }
  const PathText path = verifierConfig.callerIdFile;
  if (!fileExists(path)) {
    // With callerIdRequired a missing file counts as no number, and the run goes on instead of
    // ending.
    if (launchOptions.callerIdRequired) {
      value = noCallerIdValue;
      return true;
    }
    return false;
  }
  TextFile file;
  openForReading(file, path);
  Text line;
  readLine(file, line);
  closeFile(file);
  value = callerIdValue(line);
  return true;
}

}  // namespace

bool isNetworkAddress(std::string_view text) {
  return isIpv4Address(text) || isIpv6Address(text);
}

std::string deliveredCallerIdValue(std::string_view callerId) {
  if (callerId == "P" || callerId == "p") return "P";
  if (isNetworkAddress(callerId)) return noCallerIdValue;
  std::string value;
  std::size_t digits = 0;
  for (char c : callerId) {
    if (c >= '0' && c <= '9') {
      value += c;
      ++digits;
    } else if (c == '+' && value.empty()) {
      // Separators add nothing to value, so "(+1) 555" still keeps its sign and gives "+1555". A
      // second "+" is no separator and makes the whole text "O".
      value += c;
    } else if (!isSeparator(c)) {
      return noCallerIdValue;
    }
  }
  if (digits == 0 || digits > maxDeliveredDigits) return noCallerIdValue;
  return value;
}

Text callerIdValue(std::string_view line) {
  int signs = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '=') continue;
    if (++signs == 3) {
      // When the third "=" ends the line, i + 2 is beyond the size and substr would throw.
      if (i + 2 >= line.size()) return Text();
      return Text(line.substr(i + 2));
    }
  }
  return Text();
}

CallerIdKind classifyCallerId(std::string_view value) {
  if (value == "P" || value == "p") return CallerIdKind::privateNumber;
  // Both tests are needed: 5551234567 exceeds 32 bits and strToInt gives 0 for it, while 1234567
  // is not overlong and passes by its value.
  if (strToInt(value) >= 999999 || isOverlongDigits(value)) {
    return CallerIdKind::number;
  }
  return CallerIdKind::noNumber;
}

void acquireCallerId() {
  Text value;
  if (!callerIdOfThisCall(value)) {
    reportFailure("unable to find " +
                  hostPathForMessages(verifierConfig.callerIdFile.view()));
    clearScreen();
    Text message = "|03u|11nable to find |07";
    message += verifierConfig.callerIdFile.view();
    message += "|11!";
    message += "\r\n";
    printPipedLine(message);
    ringBell();
    endProgram(ExitCode::normal, EndCause::error);
  }

  verifierRun.callerNumber = value;
  // Keeps the value as delivered. verdict.callerNumber is set only for a usable number, so
  // finishBookCall falls back on this one for a withheld or missing number.
  verdict.numberDelivered = value;
  setColors(15, 0);

  switch (classifyCallerId(value)) {
    case CallerIdKind::privateNumber:
      // Decided before the screen and the pause, so the outcome already stands should the run end
      // during them.
      decideOutcome(Outcome::privateNumber);
      clearScreen();
      showAnsiFile("PRIVATE.ANS", false);
      logActivity("Phone Number is Private or Blocked.");
      closingPause();
      verifierRun.privateNumber = true;
      verifierRun.noNumber = false;
      verifierRun.dropCarrier = true;
      return;
    case CallerIdKind::noNumber:
      decideOutcome(Outcome::noNumber);
      verifierRun.noNumber = false;
      clearScreen();
      showAnsiFile("NOCID.ANS", false);
      logActivity("No CID Number received.");
      linkPurgeInput();
      devices.clock.waitMs(1000);
      closingPause();
      verifierRun.privateNumber = false;
      verifierRun.dropCarrier = true;
      verifierRun.noNumber = true;
      return;
    case CallerIdKind::number: {
      verifierRun.noNumber = false;
      // Only the last seven characters count, so a delivered area code is dropped. With mask
      // XXX-XXX-XXXX and area code 555, "15559876543" becomes "9876543", then "000-987-6543" and
      // at last "555-987-6543".
      verifierRun.callerNumber = formatPhoneNumber(lastSevenCharacters(value));
      verdict.callerNumber = verifierRun.callerNumber;
      return;
    }
  }
}

std::string_view lastSevenCharacters(std::string_view value) {
  // The sizes are unsigned: subtracting 7 from a shorter length would wrap around.
  const std::size_t keep = value.size() < 7 ? value.size() : 7;
  return value.substr(value.size() - keep);
}

Text formatPhoneNumber(std::string_view text) {
  setColors(15, 0);
  return shapePhoneNumber(text, verifierConfig.phoneMask,
                          verifierConfig.areaCode);
}

Text shapePhoneNumber(std::string_view text, std::string_view mask,
                      std::string_view areaCode) {
  std::size_t digitPositions = 0;
  for (char c : mask) {
    if (c != '-') ++digitPositions;
  }

  std::string shaped(Text(text).view());
  if (shaped.size() < digitPositions) {
    // Pads only; a text longer than the mask keeps all its characters.
    shaped.insert(0, digitPositions - shaped.size(), '0');
  }
  // Dashes go in from left to right, so each one shifts the rest into line with the mask:
  // "0001234567" becomes "000-1234567" at position 4 and "000-123-4567" at position 8. The loop
  // ends at the count of digit positions, so a dash further along the mask is not inserted.
  for (std::size_t position = 1; position <= digitPositions; ++position) {
    if (mask[position - 1] == '-') shaped.insert(position - 1, 1, '-');
  }
  Text result = shaped;
  // A dash inside makes strToInt give 0, which leads to the area code. Plain digits get it only
  // when their low 16 bits are zero, as with 65536.
  if ((static_cast<uint32_t>(strToInt(result)) & 0xFFFF) != 0) return result;

  Text withArea = areaCode;
  // An area code as long as the result or longer replaces it whole; the test also keeps substr
  // within the text.
  if (areaCode.size() < result.size()) {
    withArea += result.view().substr(areaCode.size());
  }
  return withArea;
}
