// SPDX-License-Identifier: MIT
#pragma once

// The real caller's lines: initPlatform installs one of them as
// devices.link according to launchOptions.linkKind.

#include <string>

#include "platform/devices.h"

/// A serial device through termios: the drop file's COM port, or the device
/// of --serial=DEVICE.
extern const LinkDevice serialLink;
/// Standard input and output (--stdio).
extern const LinkDevice stdioLink;
/// An inherited connected socket speaking telnet (--socket=FD).
extern const LinkDevice socketLink;

/// |link| with the caller's character set of launchOptions between the door
/// and it: nothing changes with cp437; with utf8 the bytes are translated
/// both ways; with auto the terminal is asked at open which of the two it
/// decodes. Its open fails when --charset named no character set.
LinkDevice withCallerCharset(const LinkDevice& link);

/// The device the serial link opens for |comPort|: launchOptions'
/// serialDevice with --serial=DEVICE, else /dev/ttyS<comPort - 1>.
std::string serialDevicePath(int comPort);
