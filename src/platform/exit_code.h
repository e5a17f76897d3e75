// SPDX-License-Identifier: MIT
#pragma once

// The exit codes the BBS receives, one name for each reason, and what each
// number means. Several reasons share a number: a failed file operation
// ends with its DOS error number as the code (2-5, 100, 101), and the
// start-up checks use the same numbers. docs/tolven.1 lists them in the same
// words.

#include <string_view>

enum class ExitCode : int {
  /// Normal end, also after the door hung up on a private, missing or bad
  /// number; the help screen; the caller-ID file or VIPUSER.LST is missing;
  /// a file stayed locked by another process through about five seconds of
  /// retries; the sysop hung up (Alt-H); the caller's time was used up; the
  /// caller was idle too long. After a hang-up on a line that only the BBS
  /// can drop (a pty or pipes), the --hangup-exit code instead.
  normal = 0,
  /// TOLVE<node>.CFG is missing.
  doorConfigMissing = 1,
  /// BADNAMES.LST is missing.
  badNamesMissing = 1,
  /// The configuration file has fewer than 4 lines, or line 1 is not a drop
  /// file type 1-4.
  doorConfigInvalid = 2,
  /// NUMBERS.BAD is missing.
  badNumbersMissing = 2,
  /// A file operation failed because a file does not exist.
  fileNotFound = 2,
  /// A file operation failed because a directory does not exist.
  pathNotFound = 3,
  /// The drop file is missing.
  dropFileMissing = 4,
  /// The configuration file of the node that DOOR.SYS names is missing.
  verifierConfigMissing = 4,
  /// Too many files were open.
  tooManyOpenFiles = 4,
  /// The caller's line could not be opened ("error initializing fossil
  /// driver!").
  portFailed = 5,
  /// A file operation was denied access (also on a read-only file system).
  accessDenied = 5,
  /// An allocation failed: not enough memory (DOS error 8).
  outOfMemory = 8,
  /// The carrier was lost: the caller hung up, the socket or standard input
  /// closed, or SIGHUP arrived; or the drop file's port showed no carrier
  /// at start.
  carrierLost = 10,
  /// --connect could not connect to the BBS's door port: refused,
  /// unreachable, no answer in time, a host that does not resolve, or a
  /// value that is no [HOST:]PORT.
  connectFailed = 11,
  /// The caller-ID book (--book) cannot be used: its file or directory is
  /// read-only, it is no book or a damaged one, another program held it
  /// locked through the busy timeout, or a newer release made it.
  bookFailed = 12,
  /// The user record (EXITINFO.BBS) is another user's than the drop file
  /// names; nothing was written.
  recordOfAnotherUser = 13,
  /// With --verdict-exit: the caller confirmed a new number.
  verdictUpdated = 20,
  /// With --verdict-exit: the caller's level was lowered (the number was
  /// not confirmed, or the name is a bad one).
  verdictRestricted = 21,
  /// With --verdict-exit: the door hung up on the caller (a withheld,
  /// missing or bad number, the sysop's Alt-H, an idle caller).
  verdictHangUp = 22,
  /// The recommended --hangup-exit code: the door never ends with it unless
  /// asked to, so a BBS that acts on it drops only the callers hung up on.
  hungUp = 40,
  /// The sysop sent the caller back to the BBS (Alt-K).
  backToBbs = 69,
  /// A read found fewer bytes than it needed.
  readShort = 100,
  /// A write wrote fewer bytes than it should (for example a full disk).
  writeFailed = 101,
  /// The door was ended by signal N: the code is signalBase + N.
  signalBase = 128,
};

/// The number the process exits with.
constexpr int exitNumber(ExitCode code) { return static_cast<int>(code); }

/// The code for the end by signal |signal| (130 for SIGINT, 143 for SIGTERM).
constexpr ExitCode signalExitCode(int signal) {
  return static_cast<ExitCode>(exitNumber(ExitCode::signalBase) + signal);
}

/// The code for a failed file operation with DOS error |dosError|.
constexpr ExitCode runtimeErrorExitCode(int dosError) {
  return static_cast<ExitCode>(dosError);
}

/// One exit number and what it means, in a few words.
struct ExitCodeMeaning {
  int number;
  std::string_view meaning;
};

/// Every number the door ends with by itself, in ascending order, and what
/// it means: what `tolven --attach` says of a door's end. 128 stands for
/// 128+N, the end by signal N. The manual page's EXIT STATUS has a tag for
/// each number and no other (tests/release_checks.sh reads this table, one
/// entry a line). A code of its own needs a line here.
inline constexpr ExitCodeMeaning exitCodeMeanings[] = {
    {0, "normal end"},
    {1, "configuration file or BADNAMES.LST missing"},
    {2, "bad configuration or drop file type, NUMBERS.BAD missing, or file not found"},
    {3, "directory not found"},
    {4, "drop file or configuration missing, or too many open files"},
    {5, "serial port failed, or access denied"},
    {8, "not enough memory"},
    {10, "carrier lost"},
    {11, "could not connect to the BBS's door port"},
    {12, "caller-ID book cannot be used"},
    {13, "user record of another user"},
    {20, "number confirmed (--verdict-exit)"},
    {21, "access restricted (--verdict-exit)"},
    {22, "caller hung up on (--verdict-exit)"},
    {40, "hung up (the code --hangup-exit=40 asks for)"},
    {69, "caller sent back to the BBS"},
    {100, "short read"},
    {101, "write failed"},
    {128, "ended by a signal"},
};

/// What exit code |code| of the door means, in a few words: the table's
/// words, the signal's name for 130 and 143, and for a number the door
/// never chooses itself, the code the command line chose (--hangup-exit).
std::string_view exitCodeMeaning(int code);

/// What `tolven --attach` and `tolven --list` end with: the client's own
/// codes, apart from the door's.
enum class AttachExit : int {
  /// Detached (Ctrl-] or the end of the client's input), the door ended
  /// (the client's last line says with what), or the list was printed.
  done = 0,
  /// No door answers: nothing at the place, nobody listening, or no answer
  /// in time.
  noDoor = 1,
  /// --attach's value is neither a node 1-255 nor a path.
  usage = 2,
  /// The door sent the client away (not allowed, too many sysops).
  refused = 3,
  /// The socket, its directory or the program serving it could belong to
  /// another user; it was not used.
  unsafe = 4,
  /// The door closed the connection or sent something unreadable.
  lost = 5,
  /// A place or a socket may not be read or reached (permission), and no
  /// door was found.
  noAccess = 6,
  /// SIGTERM, SIGHUP or SIGINT detached the client; the door runs on.
  stopped = 7,
};

/// Every code of AttachExit and what it means, in ascending order. The
/// manual page's ATTACH section has a tag for each (tests/release_checks.sh
/// reads this table, one entry a line).
inline constexpr ExitCodeMeaning attachExitMeanings[] = {
    {0, "detached, the door ended, or the list was printed"},
    {1, "no door answers"},
    {2, "--attach takes a node 1-255 or a socket path"},
    {3, "the door refused the client"},
    {4, "a socket another user could pose behind was not used"},
    {5, "the door closed the connection"},
    {6, "no door found where the client may look"},
    {7, "detached by a signal"},
};
