// SPDX-License-Identifier: MIT
// Tested in tests/startup_test.cpp, and through its callers in
// src/door/*_test.cpp.
#include "door/startup.h"

#include "door/output.h"
#include "door/session.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "support/text.h"

void endStartup(std::string_view message, ExitCode code,
                std::string_view report) {
  const Text plain = stripPipeCodes(message);
  reportStartupFailure(doorSession.node.nodeNumber,
                       report.empty() ? plain.view() : report);
  printLocalPiped(message);
  errorBeep();
  endProgram(code, EndCause::error);
}
