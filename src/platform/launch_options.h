// SPDX-License-Identifier: MIT
#pragma once

// What the process was started with: how the caller is reached and the
// other options of the command line the platform acts on. The door's
// command line (door/command_line.cpp) fills it before initPlatform.

#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "terminal/caller_charset.h"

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
  /// The caller ID delivered with this very call, which the door takes in
  /// place of the caller-ID file: --cid=VALUE, else CALLER_ID in the
  /// environment (mgetty sets it for the program it starts for the call).
  bool callerIdGiven = false;
  std::string callerId;
  /// --cid-required: a missing caller-ID file is no number (NOCID.ANS and
  /// the hang-up), not the end of the run with exit 0.
  bool callerIdRequired = false;
  /// --attach-socket=PATH: where the door listens for `tolven --attach`;
  /// empty for the default place.
  std::string attachSocket;
};

extern LaunchOptions launchOptions;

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
