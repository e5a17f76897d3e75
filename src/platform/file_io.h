// SPDX-License-Identifier: MIT
#pragma once

// What the file operations of platform/ share: the DOS error numbers of
// failures, opens and reads that resume after a signal, and the last steps
// of replacing a file by a rename. Shared by text_files.cpp,
// record_file.cpp and file_replace.cpp only.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exit_code.h"

// The DOS error numbers, which are also the exit codes of a runtime error.
constexpr int fileNotFound = exitNumber(ExitCode::fileNotFound);
constexpr int pathNotFound = exitNumber(ExitCode::pathNotFound);
constexpr int tooManyOpenFiles = exitNumber(ExitCode::tooManyOpenFiles);
constexpr int accessDenied = exitNumber(ExitCode::accessDenied);
constexpr int readShort = exitNumber(ExitCode::readShort);
constexpr int writeFailed = exitNumber(ExitCode::writeFailed);

/// Flags of every open of a file the program reads or writes: an open never
/// waits (a FIFO with no writer) and never makes a terminal the door's own.
constexpr int safeOpen = O_NONBLOCK | O_NOCTTY;

/// The DOS error for errno value |error|; |fallback| for failures DOS has no
/// number for.
int dosErrorOf(int error, int fallback);

/// The DOS error of a failed open of |path| with errno value |error|: a
/// missing directory on the way (3) told apart from a missing file (2).
int openErrorOf(int error, const std::string& path);

/// The directory part of |path|: "." when it has none, "/" for the root.
std::string directoryOf(const std::string& path);
/// The last component of |path|.
std::string fileNameOf(const std::string& path);

/// open(2) of |path| with O_CLOEXEC added, tried again when a signal
/// interrupts it. The descriptor, or -1 with errno set.
int openResuming(const std::string& path, int flags, mode_t mode = 0);
/// read(2) and pread(2), tried again when a signal interrupts them.
ssize_t readResuming(int fd, void* buffer, std::size_t size);
ssize_t preadResuming(int fd, void* buffer, std::size_t size, off_t offset);

/// Reads |size| bytes at |offset|. The count (short only at the end of the
/// file), or -1.
ssize_t preadFully(int fd, uint8_t* buffer, std::size_t size, off_t offset);
/// Writes all of |bytes| at |offset|. 0, or the DOS error.
int pwriteFully(int fd, const uint8_t* bytes, std::size_t size, off_t offset);

/// True when two looks at a name give the same file.
bool sameFile(const struct stat& a, const struct stat& b);

/// Readies the new file |tempFd| of a replacement (|error| is 0 when its
/// bytes were all written): gives it |info|'s owner where the process may
/// (when |keepOwner|) and its permissions, flushes and closes it. 0, or the
/// DOS error; the descriptor is closed either way.
int finishTemporary(int tempFd, const struct stat& info, bool keepOwner,
                    int error);

/// Renames the finished |tempPath| over |path| when |error| is 0 and flushes
/// the directory, so that the rename itself reaches the disk. 0, or the DOS
/// error with the temporary file removed.
int renameIntoPlace(const std::string& tempPath, const std::string& path,
                    int error);

/// Run as root, gives the new file |fd| the owner and group of |directory|,
/// so that the BBS's user, whose node it is, can still write it when the
/// door runs as that user again. Does nothing for any other user.
void giveToDirectoryOwner(int fd, const std::string& directory);
