// SPDX-License-Identifier: MIT
// The end of the process and the hooks that tie the layers above to it.

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Until initPlatform or a test installs devices, every operation is a
// harmless no-op: no screen, no keys, no caller.
const Devices noDevices = {
    {
        /*keyWaiting=*/[] { return false; },
        /*readKey=*/[]() -> uint8_t { return 13; },
        /*tone=*/[](int, int) {},
        /*bell=*/[] {},
        /*setCursorVisible=*/[](bool) {},
        /*present=*/[](const ScreenView&) {},
        /*restore=*/[] {},
        /*pollFd=*/[] { return -1; },
    },
    {
        /*readTime=*/[](int& h, int& m, int& s) { h = m = s = 0; },
        /*readDate=*/[](int& y, int& m, int& d) { y = 1980, m = d = 1; },
        /*waitMs=*/[](int) {},
        /*idleWait=*/[](int) {},
        /*monotonicMs=*/[]() -> int64_t { return 0; },
    },
    {
        /*open=*/[](int) { return false; },
        /*setLine=*/[](int32_t) {},
        /*setFlowControl=*/[](bool) {},
        /*purgeInput=*/[] {},
        /*purgeOutput=*/[] {},
        /*send=*/[](const uint8_t*, std::size_t) {},
        /*flush=*/[] {},
        /*inputReady=*/[] { return false; },
        /*receive=*/[]() -> uint8_t { return 0; },
        /*carrier=*/[] { return false; },
        /*setDtr=*/[](bool) {},
        /*close=*/[] {},
        /*pollFd=*/[] { return -1; },
        /*dropsCall=*/[] { return false; },
    },
};

// The platform's end step: the caller's last output goes out and the local
// screen is drawn a last time.
// Until the door has started, the sysop's terminal is not drawn on: it may
// be the caller's pty, which a start-up failure then leaves with one plain
// line. The end draws it, unless it may be the caller's.
bool drawingHeld = false;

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

Devices devices = noDevices;
int programEndCode = -1;
LaunchOptions launchOptions;

bool linkIgnoresPortZero() {
  return launchOptions.linkKind == LinkKind::standardIo ||
         launchOptions.linkKind == LinkKind::socket;
}

bool linkOptionGiven() {
  return launchOptions.linkKind != LinkKind::serialPort;
}

ExitCode hangUpExitCode() {
  if (launchOptions.hangUpExit < 0) return ExitCode::normal;
  return static_cast<ExitCode>(launchOptions.hangUpExit);
}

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
