#pragma once

// The files of the program on a POSIX system. Every path here is a DOS path
// text, found on the host by hostPath.
//
// Results come in two forms. An operation that can fail returns a bool,
// true when it worked; where the caller needs the reason, a |dosError|
// parameter then holds the DOS error number of the failure (2 no such
// file, 3 no such directory, 4 too many open files, 5 access denied, 100 a
// short read, 101 a short or failed write; the names are in
// platform/exit_code.h). Where callers act differently on more than two
// outcomes the result is an enum class (CreateResult).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The host path of |dosPath|: "\" and "/" both separate; a drive prefix
/// "X:" is dropped and the path taken from the root; a relative path stays
/// relative to the current directory. Each component names the entry of
/// that exact name, or else one whose name differs only in the case of a-z;
/// a component with no such entry keeps its name as written.
std::string hostPath(std::string_view dosPath);

/// True when |dosPath| names an existing entry that is not a directory.
bool hostFileExists(std::string_view dosPath);

/// Opens an existing file read-only into |fd| (-1 when it fails).
bool hostOpenRead(std::string_view dosPath, int& fd);

/// Opens an existing file for appending into |fd| (-1 when it fails).
/// Under an exclusive advisory lock it cuts the file at the first byte 26 of
/// its last 128 bytes, if any.
bool hostOpenAppend(std::string_view dosPath, int& fd);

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
/// write, under a shared advisory lock so that no cut of hostOpenAppend runs
/// meanwhile (101 for a short or failed write).
bool hostAppend(int fd, const uint8_t* bytes, std::size_t size,
                int& dosError);

/// Closes |fd|.
bool hostClose(int fd, int& dosError);

/// Reads the first |size| bytes of |dosPath|, opened for reading and writing
/// as the record is written back (5 when the file may not be written; 100
/// when the file is shorter).
bool hostReadHead(std::string_view dosPath, uint8_t* buffer, std::size_t size,
                  int& dosError);

/// Replaces the first |size| bytes of the file |dosPath|: writes them and
/// the old file's bytes after the first |size| to a temporary file in the
/// same directory, flushes it to disk and renames it over the old one with
/// the old one's permissions. A missing file is created with a new file's
/// permissions. On failure the old file is untouched and the temporary file
/// removed.
bool hostReplaceHead(std::string_view dosPath, const uint8_t* bytes,
                     std::size_t size, int& dosError);
