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
  socket,        // --socket=FD, or DOOR32.SYS comm type 2
  connect,       // --connect=[HOST:]PORT: the door connects to the BBS
};

/// What the process was started with.
struct LaunchOptions {
  /// Every command-line word after the program name, in order. The
  /// DOS-style reader ignores the "--" link options itself.
  std::vector<std::string> arguments;
  LinkKind linkKind = LinkKind::serialPort;
  std::string serialDevice;  // for serialDevice
  /// For serialDevice: the descriptor of a serial line DOOR32.SYS hands
  /// over (comm type 1), used as it is; -1 to open serialDevice.
  int serialFd = -1;
  /// For socket, and for connect once connected.
  int socketFd = -1;
  /// For connect: the BBS's door port as the option names it.
  std::string connectTarget;
  /// The socket is a stream the BBS serves itself (DOOR32.SYS comm type 2,
  /// --connect): it speaks no telnet unless --telnet or --telnet-quiet.
  bool bbsStream = false;
  /// --charset=cp437|utf8|auto: what the caller's terminal decodes.
  CallerCharset charset = CallerCharset::cp437;
  /// False when --charset= named none of them.
  bool charsetKnown = true;
  /// --hangup-exit=N: the exit code of every hang-up, on every link, so
  /// that the BBS can act on it; -1 when not given (a hang-up ends with 0).
  int hangUpExit = -1;
  /// --hangup-file=PATH: a file the door creates at every hang-up, for a
  /// BBS that ends the call when it finds one; empty when not given.
  std::string hangUpFile;
  /// --dropfile=PATH: the drop file itself, whatever its name and folder,
  /// in place of the name the drop-file type and node give; empty when not
  /// given.
  std::string dropFile;
  /// The first option the door refuses, and why ("--hangup-exit=256: not a
  /// number from 0 to 255"); empty when there is none.
  std::string optionError;
  /// --telnet: telnet on any socket, the door negotiating.
  bool telnet = false;
  /// --telnet-quiet: telnet on any socket, the BBS having negotiated the
  /// options already.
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

/// The exit code that ends a run after it hung up: the --hangup-exit code
/// when given, on every link; else 0.
ExitCode hangUpExitCode();

/// True when the socket link speaks telnet: on --socket=FD unless the
/// stream is the BBS's (DOOR32.SYS comm type 2, --connect), and on any
/// socket with --telnet or --telnet-quiet.
bool socketSpeaksTelnet();

/// The device the serial link opens for COM port |comPort|.
std::string callerDeviceName(int comPort);

/// Why the caller's line could not be opened, when the link can say more
/// than that it failed (the BBS's door port refused --connect, for one):
/// the words for the sysop and the code to end with. Empty words when it
/// cannot.
struct LinkOpenFailure {
  ExitCode code = ExitCode::portFailed;
  std::string reason;
};
LinkOpenFailure linkOpenFailure();

/// Puts the caller on the descriptor |handle| a drop file names: |commType|
/// 1 a serial line (used as it is, never reopened), 2 a stream socket the
/// BBS serves. When |handle| is not an open descriptor of that kind, or
/// |commType| is neither, the caller is taken on standard input and output
/// instead and false is returned. The caller's character set applies to
/// whichever it is. A terminal of the door's that turns out to be the
/// caller's line is given back, unwritten: it is no sysop terminal. A link
/// option of the command line wins: then nothing changes and true is
/// returned.
bool adoptInheritedLink(int commType, int handle);
