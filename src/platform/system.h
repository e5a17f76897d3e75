// SPDX-License-Identifier: MIT
#pragma once

// What the caller-ID companion needs of the system besides the door's
// files: who the process runs as and the switch to another user, what an
// opened file is and who owns it, the working directory, the environment,
// standard error and the system log.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// What an opened descriptor is.
struct FileFacts {
  uint32_t owner = 0;
  uint32_t group = 0;
  /// Permission bits (07777).
  uint32_t mode = 0;
  bool regular = false;
  /// Hard links to it: more than one means another name gives the same file.
  uint64_t links = 0;
};

/// A directory passed on the way to a file.
struct PathStep {
  /// The directory's path as far as it goes ("/", "/home", "/home/bbs").
  std::string path;
  FileFacts facts;
};

/// True when the process has root's rights (effective user 0).
bool runningAsRoot();

/// Opens the directory |path| (following links, as a path the sysop wrote
/// is taken). The descriptor, or -1 with the reason in |why|.
int openDirectory(const std::string& path, std::string& why);

/// Opens the directory |path|, which must be absolute, one component at a
/// time from the root, never following a symbolic link, so that nobody who
/// may write a directory on the way can send the walk elsewhere; "." is
/// skipped and ".." refused. |way| gets every directory opened, the root
/// first and |path| itself last. The descriptor of |path|, or -1 with |why|
/// naming the component that failed.
int openDirectoryWithoutLinks(const std::string& path,
                              std::vector<PathStep>& way, std::string& why);

/// Opens |name| in the directory |directoryFd| for reading. With
/// |followLink| false a symbolic link as |name| is refused rather than
/// followed. Fills |facts| from the opened descriptor itself, so that what
/// is checked is what is read. The descriptor, or -1 with |why|.
int openInDirectory(int directoryFd, const std::string& name, bool followLink,
                    FileFacts& facts, std::string& why);

/// Reads everything from |fd|, at most |limit| bytes, and closes it. False
/// with |why| on a read error or a file larger than |limit|.
bool readAndClose(int fd, std::string& bytes, std::size_t limit,
                  std::string& why);

void closeDescriptor(int fd);

/// Makes the directory |directoryFd| the working directory and closes it.
bool enterDirectory(int directoryFd, std::string& why);

/// The user |uid| of the user database: name and primary group. False when
/// there is no such entry.
bool lookUpUser(uint32_t uid, std::string& name, uint32_t& primaryGroup);

/// Gives up root for good: the supplementary groups of |name| with |group|,
/// then the group, then the user, real, effective and saved alike; checks
/// that root cannot be taken back. False with |why| when any step fails.
bool becomeUser(uint32_t uid, uint32_t group, const std::string& name,
                std::string& why);

/// The value of the environment variable |name|; false when it is not set.
bool environmentValue(const char* name, std::string& value);

/// Writes |text| to standard error.
void writeStandardError(std::string_view text);

/// Writes |text| to standard output.
void writeStandardOutput(std::string_view text);

/// Writes |message| to the system log as |ident| (facility daemon), at
/// error level when |error|, else notice.
void writeSystemLog(const char* ident, bool error, std::string_view message);
