// SPDX-License-Identifier: MIT
// The end of the process and the hooks that tie the layers above to it.
// Tested beside it (program_test.cpp), in src/door/session_test.cpp
// (DoorExitHookDeathTest) and by every end of the door in tests/.

#include <cstdio>
#include <cstdlib>

#include "platform/devices.h"
#include "platform/program.h"
#include "platform/startup_report.h"

namespace {

// Until the door has started, the sysop's terminal is not drawn on: it may
// be the caller's pty, which a start-up failure then leaves with one plain
// line. The end draws it, unless it may be the caller's.
bool drawingHeld = false;

// The platform's end step: the caller's last output goes out and the local
// screen is drawn a last time.
void flushAtEnd(ProgramEnd&) {
  if (drawingHeld && !terminalMayBeCallers(false)) drawingHeld = false;
  flushPoint();
}

constexpr int endLayerCount = 3;
void (*endSteps[endLayerCount])(ProgramEnd&) = {nullptr, nullptr, flushAtEnd};

ProgramEnd currentEnd;
// The step that runs next; -1 until the end begins.
int nextEndStep = -1;
bool terminalRestored = false;

void (*outputWaitHook)() = nullptr;
void (*localWriter)(std::string_view) = nullptr;
ScreenView (*screenSource)() = nullptr;

}  // namespace

int programEndCode = -1;

void setEndStep(EndLayer layer, void (*step)(ProgramEnd&)) {
  endSteps[static_cast<int>(layer)] = step;
}

const ProgramEnd& programEnd() { return currentEnd; }

void setOutputWaitHook(void (*hook)()) { outputWaitHook = hook; }

void outputWaitPass() {
  if (outputWaitHook) outputWaitHook();
}

void endProgram(ExitCode code, EndCause cause, bool hangUp) {
  if (nextEndStep < 0) {
    currentEnd = ProgramEnd{code, cause, hangUp};
    nextEndStep = 0;
  } else if (currentEnd.code == ExitCode::normal) {
    // A step failed: the end goes on from the next step, and a run that
    // was ending well says that it did not.
    currentEnd.code = code;
  }
  programEndCode = exitNumber(currentEnd.code);
  while (nextEndStep < endLayerCount) {
    void (*step)(ProgramEnd&) = endSteps[nextEndStep++];
    if (step) step(currentEnd);
    programEndCode = exitNumber(currentEnd.code);
  }
  if (!terminalRestored) {
    terminalRestored = true;
    devices.console.restore();
  }
  std::fflush(stdout);
  std::exit(exitNumber(currentEnd.code));
}

void endProgram(ExitCode code) {
  endProgram(code,
             code == ExitCode::normal ? EndCause::normal : EndCause::error);
}

void endWithRuntimeError(int dosError) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %d\r\n", dosError);
  writeLocal(text);
  endProgram(runtimeErrorExitCode(dosError), EndCause::error);
}

void setLocalWriter(void (*writer)(std::string_view)) { localWriter = writer; }

void writeLocal(std::string_view text) {
  if (localWriter) localWriter(text);
}

void attachScreen(ScreenView (*source)()) { screenSource = source; }

void holdDrawing(bool held) { drawingHeld = held; }

void flushPoint() {
  devices.link.flush();
  if (screenSource && !drawingHeld) devices.console.present(screenSource());
}
