// SPDX-License-Identifier: MIT
#pragma once

// Starting the programs under test: a pty pair, and a child in a session of
// its own with its descriptors in place, as a BBS or a login starts one.

#include <sys/types.h>

#include <string>
#include <vector>

/// A pty pair the test holds: the master and the slave, both opened
/// close-on-exec and without becoming the test's controlling terminal.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slaveName;
};

/// Opens a pty pair of |columns| x |rows|. With |rawSlave| the slave is put
/// in raw mode at once, so that nothing written before the program opens
/// it is echoed or cooked. False (errno set) when it cannot; what was opened
/// is closed again.
bool openPtyPair(PtyPair& pty, bool rawSlave, int columns = 80, int rows = 25);

/// What a spawned child gets.
struct ChildSetup {
  /// The program, and its words (argv[0] first).
  std::string program;
  std::vector<std::string> words;
  /// Its whole environment, "NAME=value" entries.
  std::vector<std::string> environment;
  /// A tty the child opens by name and makes its controlling terminal, and
  /// its standard input, output and error where those are -1 below; empty
  /// for none.
  std::string controllingTty;
  /// Descriptors for its standard input, output and error (-1: the
  /// controlling tty, else /dev/null for 0 and 1 and the test's own for 2)
  /// and for its descriptor 3 (-1: none).
  int in = -1;
  int out = -1;
  int err = -1;
  int fd3 = -1;
  /// Without a controlling tty: makes standard input, a tty, the
  /// controlling terminal.
  bool stdinControlling = false;
  /// Its working directory; empty for the test's.
  std::string directory;
};

/// Forks a child that starts a session of its own, takes its controlling
/// terminal, gets its descriptors in place with every other one closed,
/// the signal mask cleared and SIGPIPE as a new program has it, and execs
/// |setup|'s program. The child's pid, or -1 (errno set) when the fork
/// fails. A child that cannot open its tty ends with 126, one whose exec
/// fails with 127.
pid_t spawnChild(const ChildSetup& setup);

/// spawnChild with the pty slave |slaveName| as the controlling terminal
/// and the standard input, output and error of |words|' program.
pid_t spawnOnPty(const std::string& slaveName,
                 const std::vector<std::string>& words,
                 const std::vector<std::string>& environment);
