// SPDX-License-Identifier: MIT
// The devices in use: none until the start of the process installs the real
// ones for the link options.
// Tested in tests/links_test.cpp and every scenario in tests/ (the devices of
// each link).

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devices.h"
#include "platform/program.h"
#include "platform/launch_options.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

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

// The caller's line for the link options.
LinkDevice chosenLink() {
  switch (launchOptions.linkKind) {
    case LinkKind::standardIo:
      return stdioLink;
    case LinkKind::socket:
    case LinkKind::connect:
      return socketLink;
    case LinkKind::serialPort:
    case LinkKind::serialDevice:
      break;
  }
  return serialLink;
}

}  // namespace

Devices devices = noDevices;

namespace {

// False once the door knows it has no terminal of the sysop's.
bool sysopTerminalSeen = true;

}  // namespace

void initPlatform() {
  installSignalHandlers();
  devices.clock = posixClock;
  devices.link = withCharsetOfOptions(chosenLink());
  sysopTerminalSeen = isSysopTerminal(launchOptions) && attachSysopTerminal();
  devices.console = posixConsole;
  holdDrawing(true);
}

bool hasSysopTerminal() { return sysopTerminalSeen; }

void setSysopTerminal(bool present) { sysopTerminalSeen = present; }

std::string callerDeviceName(int comPort) { return serialDevicePath(comPort); }

LinkDevice withCharsetOfOptions(const LinkDevice& link) {
  if (launchOptions.charset == CallerCharset::cp437 &&
      launchOptions.charsetKnown)
    return link;
  return withCallerCharset(link);
}
