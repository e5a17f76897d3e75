// SPDX-License-Identifier: MIT
// Tested in tests/startup_test.cpp, and through its callers in
// src/door/*_test.cpp.
#include "door/startup.h"

#include "door/output.h"
#include "door/session.h"
#include "platform/devices.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "support/text.h"

void endStartup(std::string_view message, ExitCode code,
                std::string_view report, bool portOnTerminal) {
  const Text plain = stripPipeCodes(message);
  const std::string_view said = report.empty() ? plain.view() : report;
  reportStartupFailure(doorSession.node.nodeNumber, said);
  // A terminal that may be the caller's gets one plain line: a BBS's pty
  // shows the caller colours and bells as its own.
  if (terminalMayBeCallers(portOnTerminal)) {
    devices.console.restore();
    tellCallerBeforeStart(said, true);
    endProgram(code);
  }
  if (!hasSysopTerminal()) tellCallerBeforeStart(said, false);
  holdDrawing(false);
  printLocalPiped(message);
  errorBeep();
  endProgram(code);
}
