// SPDX-License-Identifier: MIT
// The end of the process and the hooks that tie the layers above to it.

#include <cstdio>
#include <cstdlib>

#include "platform/devices.h"
#include "platform/program.h"

namespace {

void (*exitHook)() = nullptr;
void (*outputWaitHook)() = nullptr;
void (*localWriter)(std::string_view) = nullptr;
ScreenView (*screenSource)() = nullptr;
bool ending = false;

}  // namespace

int programEndCode = -1;

void setExitHook(void (*hook)()) { exitHook = hook; }

void setOutputWaitHook(void (*hook)()) { outputWaitHook = hook; }

void outputWaitPass() {
  if (outputWaitHook) outputWaitHook();
}

void endProgram(ExitCode code) {
  // A failure inside the hook or a flush may end the program again; the
  // second end only leaves.
  if (!ending) {
    ending = true;
    programEndCode = exitNumber(code);
    if (exitHook) exitHook();
    devices.link.flush();
    flushPoint();
    devices.console.restore();
  }
  std::fflush(stdout);
  std::exit(exitNumber(code));
}

void endWithRuntimeError(int dosError) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %d\r\n", dosError);
  writeLocal(text);
  endProgram(runtimeErrorExitCode(dosError));
}

void setLocalWriter(void (*writer)(std::string_view)) { localWriter = writer; }

void writeLocal(std::string_view text) {
  if (localWriter) localWriter(text);
}

void attachScreen(ScreenView (*source)()) { screenSource = source; }

void flushPoint() {
  devices.link.flush();
  if (screenSource) devices.console.present(screenSource());
}
