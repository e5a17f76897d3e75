// SPDX-License-Identifier: MIT
#pragma once

// The one seam between the door and the operating system. Everything above
// platform/ reaches the sysop's terminal, the clock, the caller's line and
// the end of the process through the records and functions declared here.
// The real side is Linux (console.cpp, link_*.cpp, clock.cpp);
// tests install the fakes of fake_platform.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_code.h"
#include "terminal/caller_charset.h"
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

/// How the caller is reached, from the link options of the command line.
enum class LinkKind {
  serialPort,    // no option: the drop file's COM port, COM1 = /dev/ttyS0
  serialDevice,  // --serial=DEVICE
  standardIo,    // --stdio
  socket,        // --socket=FD
};

/// What the process was started with.
struct LaunchOptions {
  /// Every command-line word after the program name, in order. The
  /// DOS-style reader ignores the "--" link options itself.
  std::vector<std::string> arguments;
  LinkKind linkKind = LinkKind::serialPort;
  std::string serialDevice;  // for serialDevice
  int socketFd = -1;         // for socket
  /// --charset=cp437|utf8|auto: what the caller's terminal decodes.
  CallerCharset charset = CallerCharset::cp437;
  /// False when --charset= named none of them.
  bool charsetKnown = true;
  /// --hangup-exit=N: the exit code of a hang-up on a line the door cannot
  /// drop itself (a pty or a pipe), so that the BBS can act on it.
  int hangUpExit = 0;
  /// --telnet-quiet: the BBS negotiated the telnet options already.
  bool telnetQuiet = false;
  /// --attach-socket=PATH: where the door listens for `tolven --attach`;
  /// empty for the default place.
  std::string attachSocket;
};

extern LaunchOptions launchOptions;

/// Reads the link options from the command line, installs the real devices
/// and the signal handlers, and puts the sysop's terminal in raw mode when
/// the door has one.
void initPlatform(int argc, char** argv);

/// True when the caller's line is standard input and output or a socket:
/// then a port or rate of 0 in the drop file does not mean local mode.
bool linkIgnoresPortZero();

/// True when the command line chose the caller's line (--stdio, --socket,
/// --serial); then the drop file's port and comm type do not.
bool linkOptionGiven();

/// The exit code that ends a run after it hung up: 0 where the link dropped
/// the call, the --hangup-exit code where only the BBS can.
ExitCode hangUpExitCode();

/// The device the serial link opens for COM port |comPort|.
std::string callerDeviceName(int comPort);

/// Puts the caller on the descriptor |handle| a drop file names: |commType|
/// 1 a serial line, 2 a telnet socket. When |handle| is not an open
/// descriptor of that kind, the caller is taken on standard input and
/// output instead and false is returned. A link option of the command line
/// wins: then nothing changes and true is returned.
bool adoptInheritedLink(int commType, int handle);

/// A fatal start-up message for a sysop who has no terminal of the door's to
/// read it on: to standard error unless that is the caller's line, and to
/// the system log as "tolven" with the node number. Does nothing when the
/// door has a sysop terminal.
void reportStartupFailure(int node, std::string_view text);

/// True once SIGHUP arrived: the caller, or in local mode the sysop's
/// terminal, is gone.
bool hangUpReceived();

/// Ends the program with signalExitCode(signal) once SIGTERM or SIGINT
/// has arrived; else returns. Every wait ends this way at once, and a hang-up
/// found at the same time gives way to it: the signal wins.
void endOnTerminateSignal();

/// Installs the procedure that endProgram runs once before the process ends.
void setExitHook(void (*hook)());

/// Installs what runs while the caller's output waits for room on the line:
/// after each pass of that wait (at most 100 ms apart, at once when the
/// sysop's keyboard has input). It may end the program; when it returns it
/// has sent nothing to the caller.
void setOutputWaitHook(void (*hook)());
/// Runs the output wait hook, if one is installed (the links call it).
void outputWaitPass();

/// Ends the process with |code|: runs the exit hook once, flushes the
/// caller's output, draws the local screen a last time, restores the sysop's
/// terminal and exits. The one way the program ends.
[[noreturn]] void endProgram(ExitCode code);

/// Ends the program after a failed file operation: "Runtime error N" on the
/// local screen, then endProgram with the code of |dosError|.
[[noreturn]] void endWithRuntimeError(int dosError);

/// Where the lower layers write their local-only messages ("Error accessing
/// file!", "Runtime error N"): the local console, once it is attached.
void setLocalWriter(void (*writer)(std::string_view text));
void writeLocal(std::string_view text);

/// Tells the platform how to read the local screen for drawing.
void attachScreen(ScreenView (*source)());

/// Opens the attach socket of node |node| when the door has no sysop
/// terminal of its own, so that a sysop can attach with `tolven --attach`.
/// |describe| gives the session in one line (caller, time left) for
/// `tolven --list`. Does nothing on the fake devices of the tests.
void openAttachPoint(int node, std::string (*describe)());

/// Installs where the notes of sysops attaching and detaching go (the
/// activity log); they are written from the key wait.
void setSysopNoteWriter(void (*writer)(std::string_view text));

/// Runs `tolven --attach[=N|PATH]` or `tolven --list` when the command line
/// asks for it, and ends the process; returns when it does not ask.
void runAttachClientWhenAsked(int argc, char** argv);

/// The exit code endProgram was called with; -1 before the end.
extern int programEndCode;

/// A flush point: writes the caller's collected output and draws the changed
/// cells of the local screen on the sysop's terminal.
void flushPoint();
