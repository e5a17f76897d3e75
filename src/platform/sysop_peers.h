// SPDX-License-Identifier: MIT
#pragma once

// Sysops beside the terminal, reached another way (the attach server): what
// the console, the idle wait and the fatal-signal handler call on them once
// they are installed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/screen_view.h"

struct pollfd;

struct SysopPeers {
  /// Accepts and reads the peers without waiting: the controlling peer's
  /// keys are appended to |keys| (room for |room|). Returns how many.
  std::size_t (*takeKeys)(uint8_t* keys, std::size_t room);
  /// Takes the next note for the activity log (attach, detach, refusal).
  bool (*takeNote)(std::string& text);
  /// Draws |view| for every peer that has taken its last drawing.
  void (*present)(const ScreenView& view);
  /// Fills up to |room| entries of |fds| with what the idle wait watches.
  /// Returns how many.
  int (*pollFds)(pollfd* fds, int room);
  /// Tells every peer the door ends with |exitCode| and closes them.
  void (*close)(int exitCode);
  /// What a fatal signal's handler may do: remove the socket's file.
  void (*removeFromSignal)();
};

/// Installs |peers| (nullptr: none).
void installSysopPeers(const SysopPeers* peers);
/// The peers installed, or nullptr.
const SysopPeers* sysopPeers();

/// True when the door runs on the real console and has no sysop terminal of
/// its own: then a sysop may attach over a socket.
bool consoleTakesPeers();

/// Installs where the notes of sysops attaching and detaching go (the
/// activity log); they are written from the key wait.
void setSysopNoteWriter(void (*writer)(std::string_view text));
