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

void (*exitHook)() = nullptr;
void (*outputWaitHook)() = nullptr;
void (*localWriter)(std::string_view) = nullptr;
ScreenView (*screenSource)() = nullptr;
bool ending = false;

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
  if (devices.link.dropsCall()) return ExitCode::normal;
  return static_cast<ExitCode>(launchOptions.hangUpExit);
}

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
