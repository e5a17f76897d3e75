// SPDX-License-Identifier: MIT
#include "platform/exit_code.h"

#include <csignal>

std::string_view exitCodeMeaning(int code) {
  // The two signals a BBS sends to end a door.
  if (code == exitNumber(signalExitCode(SIGINT))) return "ended by SIGINT";
  if (code == exitNumber(signalExitCode(SIGTERM))) return "ended by SIGTERM";
  if (code > exitNumber(ExitCode::signalBase)) code = exitNumber(ExitCode::signalBase);
  for (const ExitCodeMeaning& entry : exitCodeMeanings) {
    if (entry.number == code) return entry.meaning;
  }
  return "a code the command line chose";
}
