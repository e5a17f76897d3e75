// SPDX-License-Identifier: MIT
#pragma once

// The one way the program ends. Every end, the verifier's own and every
// early one (the caller's time used up, an idle caller, the sysop's keys, a
// lost carrier, a terminate signal, a failed file operation, a start-up
// failure), runs the same ordered end steps: the verifier's, the door's,
// the platform's; then the sysop's terminal is put back and the process
// exits.

#include <cstdint>

#include "platform/exit_code.h"

/// Why the program ends, as the layer that ends it knows it.
enum class EndCause : uint8_t {
  /// The program finished what it set out to do (also the help screen).
  normal,
  /// The sysop hung up on the caller (Alt-H, or from an attached terminal).
  hangUp,
  /// The caller was idle too long; the door hung up.
  idle,
  /// The caller's time was used up.
  timeUp,
  /// The carrier was lost: the caller, or the line, is gone.
  carrierLost,
  /// The sysop sent the caller back to the BBS (Alt-K).
  sysopReturn,
  /// SIGTERM or SIGINT ended the run.
  signal,
  /// A start-up failure, a missing file, a file locked through every retry,
  /// or a failed file operation.
  error,
};

/// The end under way, as every end step sees it.
struct ProgramEnd {
  /// The code the process exits with. An end step may change it; a failure
  /// inside an end step turns a normal end into the failure's code.
  ExitCode code = ExitCode::normal;
  EndCause cause = EndCause::normal;
  /// This end hangs up on the caller: the door lowered DTR, or the verifier
  /// decided to end the call. Set by whoever ends the program, and by the
  /// verifier's end step when the verifier had decided to hang up but an
  /// early end came first. Read it from the door's and the platform's end
  /// steps, which run after the verifier's.
  bool hangUp = false;
};

/// The layers whose end steps run, in this order.
enum class EndLayer : uint8_t { verifier, door, platform };

/// Installs |step| as the end step of |layer| (nullptr removes it). The
/// platform's step (flushing the caller's output, a last drawing of the
/// local screen) is installed from the start.
void setEndStep(EndLayer layer, void (*step)(ProgramEnd& end));

/// Ends the process: runs each end step once, in order, restores the
/// sysop's terminal and exits with the end's code. When something inside
/// an end step ends the program again (a failed file operation, a signal),
/// the step that failed is left, the remaining steps run, the terminal is
/// restored, and no step runs twice.
[[noreturn]] void endProgram(ExitCode code, EndCause cause,
                             bool hangUp = false);

/// endProgram with the cause a code alone says: EndCause::normal for
/// ExitCode::normal, EndCause::error for any other code.
[[noreturn]] void endProgram(ExitCode code);

/// The end under way; a normal end with code -1 in programEndCode before
/// the end.
const ProgramEnd& programEnd();
