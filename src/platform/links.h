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
/// A connected stream socket: inherited (--socket=FD, DOOR32.SYS comm type
/// 2) or connected by the door to the BBS's door port (--connect). It
/// speaks telnet as socketSpeaksTelnet() says; otherwise bytes pass as they
/// are both ways.
extern const LinkDevice socketLink;

/// Connects to the door port launchOptions.connectTarget names ("PORT" on
/// this machine's loopback addresses, "HOST:PORT", "[IPV6]:PORT"), each of
/// its addresses in turn, within 10 seconds in all. The connected socket
/// (non-blocking, close-on-exec), or -1 with linkOpenFailure() saying why.
int connectToDoorPort();

/// |link| with the caller's character set of launchOptions between the door
/// and it: nothing changes with cp437; with utf8 the bytes are translated
/// both ways; with auto the terminal is asked at open which of the two it
/// decodes. Its open fails when --charset named no character set.
LinkDevice withCallerCharset(const LinkDevice& link);

/// The device the serial link opens for |comPort|: launchOptions'
/// serialDevice with --serial=DEVICE (or the name of the line DOOR32.SYS
/// handed over), else /dev/ttyS<comPort - 1>.
std::string serialDevicePath(int comPort);

/// |link| with the caller's character set of launchOptions around it when
/// that is not cp437 (or names none): what becomes devices.link.
LinkDevice withCharsetOfOptions(const LinkDevice& link);
