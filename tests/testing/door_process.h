// SPDX-License-Identifier: MIT
#pragma once

// Runs the built door as a child process with its caller played by the test
// over a pipe pair (--stdio), a socket pair (--socket=3) or a pty pair
// (--serial=/dev/pts/N), and optionally with a pty of its own as the
// sysop's terminal. The child runs in its own session; whatever is left of
// it is killed when the record goes away.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "testing/node_fixture.h"

/// How the test reaches the door as its caller.
enum class CallerLink {
  none,    // no caller line and no link option (local mode, start-up errors)
  pipe,    // --stdio: the door's standard input and output are pipes
  socket,  // --socket=3: one end of a socket pair, inherited as descriptor 3
  tcpSocket,  // --socket=3: a loopback TCP connection whose ends take
              // little (receive buffers of a few kilobytes)
  pty,     // --serial=/dev/pts/N: the test holds the pty's master
  stdioPty,  // --stdio on a pty, as a BBS pumps one: standard input,
             // output and error are its slave, left in the cooked mode of a
             // new pty, and it is the door's controlling terminal
  serialStdioPty,  // --serial=/dev/pts/N naming the pty that is also the
                   // door's standard input, output and error (cooked, not
                   // its controlling terminal)
};

struct DoorLaunch {
  /// The door's working directory (the node directory).
  std::string workDir = {};
  /// Command-line words after the program name; the link option is added.
  std::vector<std::string> arguments = {};
  CallerLink link = CallerLink::pipe;
  /// Gives the door a pty of 80 x 25 as its sysop terminal (standard input,
  /// output and error, controlling terminal). Not with CallerLink::pipe.
  bool sysopTerminal = false;
  /// The program to run; the built door unless a test says otherwise.
  std::string program = TOLVEN_DOOR;
  /// "NAME=value" entries added to the door's environment, in place of
  /// inherited ones of the same name.
  std::vector<std::string> environment = {};
  /// A descriptor the door inherits as descriptor 3 (a connection accepted
  /// from a real client, a pty slave), with CallerLink::none; the test
  /// closes its own copy when it wants the door to hold the only one.
  int inheritedFd = -1;
  /// Adds the link option of |link| (--stdio, --socket=3, --serial=...);
  /// without it the door finds its line as the drop file says.
  bool linkOption = true;
  /// Standard error to this file (created) instead of the test's.
  std::string errorFile = "";
};

struct DoorProcess {
  pid_t pid = -1;
  /// The test's end of the caller's line (-1 once closed or without one).
  int callerFd = -1;
  /// The read end of the caller's line where it differs from callerFd
  /// (the pipe pair), else the same as callerFd.
  int callerReadFd = -1;
  /// The pty slave kept open by the test so that it stays usable while the
  /// door opens and closes it, and its settings can be read.
  int ptySlaveFd = -1;
  /// The pty device the door is told to open (CallerLink::pty).
  std::string ptyName;
  /// The master of the sysop's terminal, or -1, and the test's handle on
  /// its slave.
  int sysopFd = -1;
  int sysopSlaveFd = -1;
  /// The door's own XDG_RUNTIME_DIR, made for it and removed with it, so
  /// that its attach socket is never in a place another door shares.
  TempDirectory runtime;
  /// Every byte the caller and the sysop's terminal received so far.
  std::string callerReceived;
  std::string sysopReceived;
  /// A descriptor that polls readable once the door has ended, or -1.
  int pidFd = -1;
  bool exited = false;
  /// The exit code; 128 + the signal number when a signal ended the door.
  int exitCode = -1;

  DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  /// Kills whatever is left of the door's process group and reaps it.
  ~DoorProcess();
};

/// Milliseconds of the monotonic clock, for the tests' deadlines.
int64_t monotonicNowMs();

/// The ASAN_OPTIONS entry for a door started with a preloaded library
/// (libfaketime): the inherited options and verify_asan_link_order=0, since
/// a sanitized door's runtime then no longer comes first.
std::string asanOptionsWithPreload();

/// The environment a test gives a door: the test's own, with
/// XDG_RUNTIME_DIR set to |runtimeDir| (unless |extra| sets it) and |extra|
/// added.
std::vector<std::string> doorEnvironment(const std::string& runtimeDir,
                                         const std::vector<std::string>& extra = {});

/// The attach socket of node |node| of |door|.
std::string attachSocketOf(const DoorProcess& door, int node = 1);

/// Starts the door as |launch| says. False (with a test failure) when the
/// process or its links cannot be made.
bool launchDoor(DoorProcess& door, const DoorLaunch& launch);

/// Makes |launch| start its program through /usr/bin/setpriv as |uid|:|gid|
/// with no supplementary groups, its words unchanged.
void launchAsUser(DoorLaunch& launch, uid_t uid, gid_t gid);

/// Writes |bytes| as the caller typed them. False when the line is closed.
bool writeCaller(DoorProcess& door, std::string_view bytes);
/// Writes |bytes| as the sysop typed them on the sysop's terminal.
bool writeSysop(DoorProcess& door, std::string_view bytes);

/// Reads what arrives on the caller's line and the sysop's terminal for
/// |ms| milliseconds, appending it to callerReceived and sysopReceived.
void collectFor(DoorProcess& door, int ms);
/// Reads until callerReceived holds |text| or |timeoutMs| passed. True when
/// found.
bool waitForCaller(DoorProcess& door, std::string_view text, int timeoutMs);
/// The same for the sysop's terminal.
bool waitForSysop(DoorProcess& door, std::string_view text, int timeoutMs);

/// How often |needle| occurs in |haystack|, not overlapping.
std::size_t countOf(const std::string& haystack, const std::string& needle);
/// Reads until callerReceived holds |text| |count| times or |timeoutMs|
/// passed. False at once when the door has ended without it.
bool waitForCount(DoorProcess& door, const std::string& text, int count,
                  int timeoutMs);

/// Waits until the door has read every byte written to it so far on the
/// caller's line, or on the sysop's terminal. False after |timeoutMs|.
bool waitForCallerInputRead(DoorProcess& door, int timeoutMs);
bool waitForSysopInputRead(DoorProcess& door, int timeoutMs);

/// A wait the door is blocked in: its system call and first arguments, as
/// /proc/PID/syscall names them, and how often the door had gone to sleep
/// of its own accord by then.
struct DoorWait {
  std::string call;  // empty: none found
  long sleeps = -1;
};

/// Waits until the door idles: blocked in the same system call with the
/// same arguments at two looks in a row, as in a key wait. An empty call
/// after |timeoutMs| or when the door ended.
DoorWait waitForDoorIdle(DoorProcess& door, int timeoutMs);

/// Waits until the door, having woken since |wait| was taken, is blocked
/// in the same wait again: it has dealt with whatever woke it and waits as
/// before. False after |timeoutMs| or when the door ended.
bool waitForDoorBackIn(DoorProcess& door, const DoorWait& wait,
                       int timeoutMs);

/// Closes the test's end of the caller's line: the caller hangs up.
void closeCaller(DoorProcess& door);

/// Waits at most |timeoutMs| for the door to end, reading its output
/// meanwhile so it never blocks on a full line. On timeout kills it, records
/// a test failure and returns false.
bool waitForExit(DoorProcess& door, int timeoutMs);

/// The activity log of the node in |node|, empty while there is none.
std::string activityLog(const std::string& node);

/// Reads the door's output until the activity log of |node| holds |text|,
/// at most |timeoutMs|. True when it does.
bool waitForLog(DoorProcess& door, const std::string& node,
                const std::string& text, int timeoutMs);

/// True once the door has ended; it is left for waitForExit to reap.
bool hasEnded(const DoorProcess& door);

/// The field |field| of /proc/|pid|/status in kB ("VmHWM" the peak resident
/// memory, "VmRSS", "VmPeak"); -1 when the process or the field is gone.
long processStatusKb(pid_t pid, const std::string& field);

/// Sends |signal| to the door's process group.
void signalDoor(DoorProcess& door, int signal);
