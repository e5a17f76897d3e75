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
/// FIFO, device or socket is no file the program reads.
bool hostFileExists(std::string_view dosPath);

/// Opens an existing regular file read-only into |fd| (-1 when it fails), a
/// link followed, without ever waiting in the open (a FIFO with no writer)
/// or opening anything else.
bool hostOpenRead(std::string_view dosPath, int& fd);

/// Opens an existing log for appending into |fd| (-1 when it fails): the
/// regular file of that very name, never what a link there points to.
/// Takes an exclusive advisory lock (flock) on it without waiting, held
/// until the descriptor is closed; fails when another process holds a lock
/// on it, as for any log that cannot be opened. Under the lock it cuts the
/// file at the first byte 26 of its last 128 bytes, but only a file that
/// begins with |ownStart| (the log's own first line), so no other file is
/// ever shortened.
bool hostOpenAppend(std::string_view dosPath, int& fd,
                    std::string_view ownStart = {});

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
