// SPDX-License-Identifier: MIT
#pragma once

// The verdict written where the BBS reads it: DOOR.SYS's level and phone
// lines, Synchronet's MODUSER.DAT, the --result JSON file, and the
// --verdict-exit codes. All of it happens in the verifier's end step, at
// every end of a run.

#include <string>
#include <string_view>
#include <vector>

#include "platform/program_end.h"
#include "verifier/verdict.h"

/// What the command line asks of the verdict.
struct VerdictOptions {
  /// --result=PATH: the JSON file written at every end of a run.
  std::string resultPath;
  /// --verdict-exit: the exit codes of a confirmed number, a restriction
  /// and a hang-up.
  bool verdictExit = false;
};

/// The verdict options among the command-line words |arguments|.
VerdictOptions readVerdictOptions(const std::vector<std::string>& arguments);

/// The code a run ends with under --verdict-exit: a normal end after a
/// hang-up gives ExitCode::verdictHangUp, after a confirmed number
/// ExitCode::verdictUpdated, after a restriction ExitCode::verdictRestricted;
/// every other end keeps |end|'s code.
ExitCode verdictExitCode(const Verdict& verdict, const ProgramEnd& end);

/// Replaces what line |line| (from 1) of the text file |content| holds with
/// |text|. A line ends at CR LF, CR or LF; its end and every other byte stay
/// as they are. False, |content| unchanged, when the file has fewer lines.
bool replaceTextLine(std::string& content, int line, std::string_view text);

/// The result file's text: one JSON object (see the manual page).
std::string verdictJson(const Verdict& verdict);

/// The verifier's end step: completes the verdict, applies --verdict-exit,
/// writes the changed level and number into DOOR.SYS or MODUSER.DAT, writes
/// the --result file and tells the record store the run has ended. A file
/// it cannot write is reported to the sysop and turns a normal end into
/// that failure's code; it never ends the program itself.
void endVerifierRun(ProgramEnd& end);
