// SPDX-License-Identifier: MIT
#pragma once

// `tolven --attach[=N|PATH]` and `tolven --list`: the sysop's side of the
// attach socket.

/// What `tolven --attach` and `tolven --list` end with.
enum class ClientExit : int {
  /// Detached (Ctrl-] or the end of the client's input), the door ended
  /// (its message says with what), or the list was printed.
  done = 0,
  /// No door answers: nothing at the place, nobody listening, or no answer
  /// in time.
  noDoor = 1,
  /// --attach's value is neither a node 1-255 nor a path.
  usage = 2,
  /// The door sent the client away (not allowed, too many sysops).
  refused = 3,
  /// The socket, its directory or the program serving it failed the
  /// client's checks; it was not used.
  unsafe = 4,
  /// The door closed the connection or sent something unreadable.
  lost = 5,
  /// A place or a socket may not be read or reached (permission), and no
  /// door was found.
  noAccess = 6,
  /// SIGTERM, SIGHUP or SIGINT detached the client; the door runs on.
  stopped = 7,
};

/// Runs `tolven --attach[=N|PATH]` or `tolven --list` when the command line
/// asks for it, and ends the process; returns when it does not ask.
void runAttachClientWhenAsked(int argc, char** argv);
