// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp
// (CidHook.AnUnusableConfigurationShowsNothingOfItself).
#include "cid/hook_report.h"

#include "platform/exit_code.h"
#include "platform/system.h"

namespace {

constexpr const char* programName = "tolven-cid";

}  // namespace

// |text| with every byte that could steer a terminal made a "?": control
// bytes, DEL and every byte from 128 on (C1 controls, and what a terminal
// might take for them). Paths and names come from files and the command
// line, and mgetty sends standard error to the console.
std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) c = '?';
  }
  return shown;
}

void hookReport(bool error, const std::string& message) {
  const std::string shown = printable(message);
  writeStandardError(std::string(programName) + ": " + shown + "\n");
  writeSystemLog(programName, error, shown);
}

void hookFail(const std::string& message) { hookReport(true, message); }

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
