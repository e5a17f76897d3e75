// SPDX-License-Identifier: MIT
#pragma once

// The program's text files: its configuration, lists, logs and screens.
// Every path here is a DOS path text, found on the host by hostPath
// (platform/dos_path.h).
//
// Results come in two forms. An operation that can fail returns a bool,
// true when it worked; where the caller needs the reason, a |dosError|
// parameter then holds the DOS error number of the failure (2 no such
// file, 3 no such directory, 4 too many open files, 5 access denied, 100 a
// short read, 101 a short or failed write; the names are in
// platform/exit_code.h). Where callers act differently on more than two
// outcomes the result is an enum class (CreateResult; RecordOpen of
// platform/record_file.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// True when |dosPath| names a regular file, a link followed. A directory,
/// FIFO, device or socket is no file the program reads. A name the door may
/// not even look at (a directory on its way it may not search) counts as
/// there, so that the open that follows reports the refusal instead of a
/// missing file.
bool hostFileExists(std::string_view dosPath);

/// Why an open failed: |busy| when another process holds a lock on the file,
/// which is worth waiting for; otherwise the cause lasts and |dosError| says
/// what it is (5 for a refused permission or a name that gives anything but
/// the file meant).
struct OpenFailure {
  bool busy = false;
  int dosError = 0;
};

/// Opens an existing regular file read-only into |fd| (-1 when it fails), a
/// link followed, without ever waiting in the open (a FIFO with no writer)
/// or opening anything else. |why|, when given, says why it failed.
bool hostOpenRead(std::string_view dosPath, int& fd,
                  OpenFailure* why = nullptr);

/// Opens an existing log for appending into |fd| (-1 when it fails): the
/// regular file of that very name, never what a link there points to.
/// Takes an exclusive advisory lock (flock) on it without waiting, held
/// until the descriptor is closed; fails when another process holds a lock
/// on it, as for any log that cannot be opened. Under the lock it cuts the
/// file at the first byte 26 of its last 128 bytes, but only a file that
/// begins with |ownStart| (the log's own first line), so no other file is
/// ever shortened.
bool hostOpenAppend(std::string_view dosPath, int& fd,
                    std::string_view ownStart = {},
                    OpenFailure* why = nullptr);

/// How a run is going to use a file, for hostMayUse.
enum class FileUse {
  read,    // an input, opened as hostOpenRead does
  update,  // the user record, read and replaced
  append,  // a log: the regular file of that very name, or a new one
};

/// Tries the open that |use| needs of |dosPath| as the door's user and
/// closes it again at once, so that a run can find a file it will be
/// refused before it has changed anything. True when it would work, and
/// when there is nothing to try (an input or a record that is not there,
/// or is no regular file, is the business of the step that reads it); a
/// log that is not there needs a directory that takes a new file. False
/// with the DOS error otherwise.
bool hostMayUse(std::string_view dosPath, FileUse use, int& dosError);

/// One line for the sysop about a file the door could not use: what was
/// tried (|doing|, "read", "open", "create"...) on which Linux path (as
/// found, made absolute), why (|dosError|), what is there (its kind, owner
/// and mode, or those of the directory that stops the way) and the user
/// and group the door runs as.
std::string describeFileFailure(std::string_view dosPath,
                                std::string_view doing, int dosError);

/// The Linux path |dosPath| is found at, made absolute, for messages.
std::string hostPathForMessages(std::string_view dosPath);

/// Makes sure the file |path| (a Linux path, taken as written) exists, for
/// a BBS that acts when it finds it: created empty when it is not there,
/// never through a link put in its place, owned as giveToDirectoryOwner
/// says. False with the DOS error when it can be neither made nor found.
bool hostCreateMarker(const std::string& path, int& dosError);

enum class CreateResult { created, alreadyThere, failed };

/// Creates |dosPath| holding |content|, exclusively: only one of several
/// processes that try at once gets `created`, and the file appears with its
/// content whole. On `failed`, |dosError| holds the DOS error.
CreateResult hostCreateNew(std::string_view dosPath, std::string_view content,
                           int& dosError);

/// Reads up to |size| bytes; |count| is how many, 0 at the end.
bool hostRead(int fd, uint8_t* buffer, std::size_t size, std::size_t& count,
              int& dosError);

/// Writes |size| bytes at the end of a file opened by hostOpenAppend in one
/// write, under the lock taken by hostOpenAppend (101 for a short or failed
/// write).
bool hostAppend(int fd, const uint8_t* bytes, std::size_t size,
                int& dosError);

/// Closes |fd|.
bool hostClose(int fd, int& dosError);

/// Removes the file |dosPath|. True when it is gone (or was never there);
/// false with the DOS error in |dosError|.
bool hostRemove(std::string_view dosPath, int& dosError);
