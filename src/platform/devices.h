// SPDX-License-Identifier: MIT
#pragma once

// The one seam between the door and the operating system: the sysop's
// terminal, the clock and the caller's line as tables of operations. The
// real ones are Linux (console.cpp, clock.cpp, link_*.cpp); tests install
// the fakes of fake_platform.h.

#include <cstddef>
#include <cstdint>

#include "terminal/screen_view.h"

/// The sysop's side of the door: keyboard, speaker, drawing of the screen.
struct ConsoleDevice {
  /// True when a local key is waiting.
  bool (*keyWaiting)();
  /// Reads one local key, waiting for it: a character, or 0 and then the PC
  /// scan code on the next call for an extended key (cursor keys, Alt-keys).
  uint8_t (*readKey)();
  /// Sounds |hz| for |ms| milliseconds, blocking for that long.
  void (*tone)(int hz, int ms);
  /// The short beep of a BEL written to the local screen.
  void (*bell)();
  /// Shows or hides the sysop terminal's cursor.
  void (*setCursorVisible)(bool visible);
  /// Draws the cells that changed since the last call (a flush point).
  void (*present)(const ScreenView& view);
  /// Puts the sysop's terminal back as it was before the door started.
  void (*restore)();
  /// The descriptor local keys arrive on, for the idle wait to watch; -1
  /// when there is none (no sysop terminal, or it is gone).
  int (*pollFd)();
};

/// Time of day, date and waits.
struct ClockDevice {
  void (*readTime)(int& hour, int& minute, int& second);
  void (*readDate)(int& year, int& month, int& day);
  /// Waits |ms| milliseconds (a flush point).
  void (*waitMs)(int ms);
  /// Waits at most |maxMs| milliseconds, returning at once when caller or
  /// local input arrives (a flush point).
  void (*idleWait)(int maxMs);
  /// Milliseconds on a clock that only moves forward, whatever is done to
  /// the time of day: what elapsed times are measured with.
  int64_t (*monotonicMs)();
};

/// The caller's line: a serial device, standard input and output, or a
/// telnet socket. Output is collected and written at flush points.
struct LinkDevice {
  /// Opens the link for COM port |comPort| (1 = COM1). False when it cannot.
  bool (*open)(int comPort);
  /// Programs the rate (8N1); only called with a rate other than 0.
  void (*setLine)(int32_t baudRate);
  void (*setFlowControl)(bool on);
  void (*purgeInput)();
  void (*purgeOutput)();
  /// Queues bytes for the caller; written at the next flush point.
  void (*send)(const uint8_t* bytes, std::size_t count);
  /// Writes what send() collected.
  void (*flush)();
  bool (*inputReady)();
  /// Reads one byte, waiting for it.
  uint8_t (*receive)();
  bool (*carrier)();
  void (*setDtr)(bool raised);
  void (*close)();
  /// The descriptor the caller's bytes arrive on, for the idle wait to
  /// watch; -1 when closed, ended, or there is none (local mode, fakes).
  int (*pollFd)();
  /// True when lowering DTR ends the call itself: a serial device with modem
  /// lines, a socket. On a pty or a pipe only the BBS can drop the caller.
  bool (*dropsCall)();
};

struct Devices {
  ConsoleDevice console;
  ClockDevice clock;
  LinkDevice link;
};

/// The devices in use: the real ones after initPlatform(), or a test's fakes.
extern Devices devices;

/// Installs the real devices for launchOptions (read from the command line
/// before) and the signal handlers, and puts the sysop's terminal in raw
/// mode when the door has one.
void initPlatform();

/// False once initPlatform found no terminal of the sysop's (standard input
/// and output are not a terminal, or are the caller's line), or a drop
/// file put the caller there: then nobody can use local mode. True until
/// then, and on the fake devices of the tests.
bool hasSysopTerminal();

/// Whether the door has a terminal of the sysop's: false once it turned
/// out to be the caller's (a drop file said so); the fakes of the tests set
/// it back.
void setSysopTerminal(bool present);
