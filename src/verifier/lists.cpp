// SPDX-License-Identifier: MIT
#include "verifier/lists.h"

#include "door/output.h"
#include "platform/startup_report.h"
#include "platform/program.h"
#include "platform/text_files.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/caller_id.h"
#include "verifier/verifier_state.h"

namespace {

[[noreturn]] void endOnMissingList(std::string_view message,
                                   std::string_view listName, ExitCode code) {
  reportFailure("unable to find " + hostPathForMessages(listName));
  Text line = message;
  line += "\r\n";
  printPipedLine(line);
  errorBeep();
  endProgram(code, EndCause::error);
}

// Reads every line of the open list |file| to its end, setting |hit| when
// |matches| accepts one.
template <typename Matches>
void scanOpenList(TextFile& file, bool& hit, Matches matches) {
  Text line;
  while (!atEndOfFile(file)) {
    readLine(file, line);
    if (matches(line.view())) hit = true;
  }
}

// Reads every line of |listName|, setting |hit| when |matches| accepts one.
template <typename Matches>
void scanList(std::string_view listName, bool& hit, Matches matches) {
  TextFile file;
  openForReading(file, listName);
  scanOpenList(file, hit, matches);
  closeFile(file);
}

constexpr const char* badNumbersList = "NUMBERS.BAD";

}  // namespace

bool vipEntryMatches(std::string_view line, std::string_view recordName) {
  return upperCase(line) == upperCase(recordName);
}

bool badNameEntryMatches(std::string_view line, std::string_view recordName,
                         std::string_view recordHandle) {
  // BBSes keep names as typed ("John Smith"); a-z are folded on both sides
  // so that the sysop's list catches the name whatever its case.
  const Text upper = upperCase(line);
  return upper == upperCase(recordName) || upper == upperCase(recordHandle);
}

bool badNumberEntryMatches(std::string_view line,
                           std::string_view callerNumber) {
  // Formatting each line sets the colours, as formatPhoneNumber does.
  setColors(15, 0);
  return badNumberEntryMatches(line, callerNumber, verifierConfig.phoneMask,
                               verifierConfig.areaCode);
}

bool badNumberEntryMatches(std::string_view line, std::string_view callerNumber,
                           std::string_view phoneMask,
                           std::string_view areaCode) {
  // A line already in the received number's shape (as the callers log shows
  // it) matches too; formatting it again would insert a second set of dashes.
  const bool formattedMatches =
      shapePhoneNumber(line, phoneMask, areaCode) == callerNumber;
  return formattedMatches || line == callerNumber;
}

ListRead readBadNumbers(std::string_view callerNumber,
                        std::string_view phoneMask, std::string_view areaCode,
                        bool& hit, int& dosError) {
  hit = false;
  if (!fileExists(badNumbersList)) return ListRead::missing;
  // The list is never locked by anyone: one try tells.
  TextFile file;
  if (!tryOpenForReading(file, badNumbersList, 1)) {
    dosError = 0;
    return ListRead::failed;
  }
  scanOpenList(file, hit, [&](std::string_view line) {
    return badNumberEntryMatches(line, callerNumber, phoneMask, areaCode);
  });
  dosError = file.dosError;
  int closeError = 0;
  hostClose(file.handle, closeError);
  return dosError == 0 ? ListRead::read : ListRead::failed;
}

void checkVipList() {
  verifierRun.vipUser = false;
  if (!fileExists("VIPUSER.LST")) {
    clearScreen();
    endOnMissingList("|03u|11nable to find |07VIPUSER.LST|11!", "VIPUSER.LST",
                     ExitCode::normal);
  }
  scanList("VIPUSER.LST", verifierRun.vipUser, [](std::string_view line) {
    return vipEntryMatches(line, verifierRun.recordName);
  });
}

namespace {

void endUnlessBadNumbersPresent() {
  if (!fileExists(badNumbersList)) {
    endOnMissingList("|03u|11nable to find |15NUMBERS.BAD", badNumbersList,
                     ExitCode::badNumbersMissing);
  }
}

void endUnlessBadNamesPresent() {
  if (!fileExists("BADNAMES.LST")) {
    endOnMissingList("|03u|11nable to find |15BADNAMES.LST", "BADNAMES.LST",
                     ExitCode::badNamesMissing);
  }
}

}  // namespace

void checkScreeningListsPresent() {
  endUnlessBadNumbersPresent();
  endUnlessBadNamesPresent();
}

void checkBadNumbers() {
  endUnlessBadNumbersPresent();
  verifierRun.badNumber = false;
  scanList(badNumbersList, verifierRun.badNumber, [](std::string_view line) {
    return badNumberEntryMatches(line, verifierRun.callerNumber);
  });
}

void checkBadNames() {
  endUnlessBadNamesPresent();
  verifierRun.badName = false;
  scanList("BADNAMES.LST", verifierRun.badName, [](std::string_view line) {
    return badNameEntryMatches(line, verifierRun.recordName,
                               verifierRun.recordHandle);
  });
}
