// SPDX-License-Identifier: MIT
// The program's text files: opens, reads, appends under a lock, exclusive
// creation and removal, with failures given as DOS error numbers.

#include "platform/text_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/file_io.h"

namespace {

// Takes the exclusive flock of |fd| without waiting. False when another
// process holds a lock on the file; a file system without advisory locks
// still gets its appends.
bool lockNow(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

bool isRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// True when the file begins with |start|.
bool beginsWith(int fd, std::string_view start) {
  if (start.empty()) return true;
  char first[256];
  if (start.size() > sizeof first) return false;
  std::size_t done = 0;
  while (done < start.size()) {
    ssize_t count = preadResuming(fd, first + done, start.size() - done,
                                  static_cast<off_t>(done));
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return std::memcmp(first, start.data(), start.size()) == 0;
}

// Cuts the file at the first byte 26 of its last 128 bytes, when it begins
// with |ownStart|. False when the file cannot be examined or cut.
bool cutAtEndMark(int fd, std::string_view ownStart) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  off_t size = info.st_size;
  if (size <= 0) return true;
  if (!beginsWith(fd, ownStart)) return true;
  off_t tailSize = size < 128 ? size : 128;
  uint8_t tail[128];
  ssize_t count = preadResuming(fd, tail, static_cast<std::size_t>(tailSize),
                                size - tailSize);
  if (count < 0) return false;
  for (ssize_t i = 0; i < count; i++) {
    if (tail[i] == 26) return ftruncate(fd, size - tailSize + i) == 0;
  }
  return true;
}

// A full disk may take only the first |count| bytes of an entry. They are
// cut off again so that the file never ends in a torn line, unless another
// writer has appended after them meanwhile (one that takes no lock); the
// exclusive lock of hostOpenAppend keeps the door's own kind out.
void takeBackShortAppend(int fd, ssize_t count) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < count) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size == end) {
    while (ftruncate(fd, end - count) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace

bool hostFileExists(std::string_view dosPath) {
  struct stat info;
  return stat(hostPath(dosPath).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool hostOpenRead(std::string_view dosPath, int& fd) {
  fd = -1;
  const std::string path = hostPath(dosPath);
  // Anything but a regular file is never opened: opening a device may act
  // on it.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  fd = openResuming(path, O_RDONLY | safeOpen);
  // The name may have been given to something else since.
  if (fd >= 0 && !isRegularFile(fd)) {
    close(fd);
    fd = -1;
  }
  return fd >= 0;
}

bool hostOpenAppend(std::string_view dosPath, int& fd,
                    std::string_view ownStart) {
  fd = -1;
  const std::string path = hostPath(dosPath);
  // In a log directory that other users may write to, a log name may be a
  // link to a file of the door's user, or a FIFO or device: neither is a
  // log.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int opened = openResuming(path, O_RDWR | O_APPEND | O_NOFOLLOW | safeOpen);
  if (opened < 0) return false;
  // The exclusive lock keeps other nodes out from the look at the tail,
  // through the cut, to the entry's write.
  if (!isRegularFile(opened) || !lockNow(opened) ||
      !cutAtEndMark(opened, ownStart)) {
    close(opened);
    return false;
  }
  fd = opened;
  return true;
}

CreateResult hostCreateNew(std::string_view dosPath, std::string_view content,
                           int& dosError) {
  std::string path = hostPath(dosPath);
  // The content goes into a hidden temporary file first, which is then
  // linked under the final name: link fails when the name exists, so one
  // creator wins, and no other process ever sees the file without its
  // content.
  std::string temporary = directoryOf(path) + "/.tolven-new-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    dosError = openErrorOf(errno, path);
    return CreateResult::failed;
  }
  mode_t mask = umask(0);
  umask(mask);
  int error = 0;
  if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
  std::size_t done = 0;
  while (error == 0 && done < content.size()) {
    ssize_t count = write(fd, content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) error = count < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(count);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    dosError = dosErrorOf(error, writeFailed);
    return CreateResult::failed;
  }
  int linked = link(temporary.c_str(), path.c_str());
  int linkError = errno;
  unlink(temporary.c_str());
  if (linked == 0) return CreateResult::created;
  if (linkError == EEXIST) return CreateResult::alreadyThere;
  dosError = dosErrorOf(linkError, writeFailed);
  return CreateResult::failed;
}

bool hostRead(int fd, uint8_t* buffer, std::size_t size, std::size_t& count,
              int& dosError) {
  const ssize_t done = readResuming(fd, buffer, size);
  if (done < 0) {
    count = 0;
    dosError = dosErrorOf(errno, readShort);
    return false;
  }
  count = static_cast<std::size_t>(done);
  return true;
}

bool hostAppend(int fd, const uint8_t* bytes, std::size_t size,
                int& dosError) {
  if (size == 0) return true;
  ssize_t count;
  do {
    count = write(fd, bytes, size);
  } while (count < 0 && errno == EINTR);
  if (count == static_cast<ssize_t>(size)) return true;
  if (count > 0) takeBackShortAppend(fd, count);
  dosError = writeFailed;
  return false;
}

bool hostClose(int fd, int& dosError) {
  // On Linux the descriptor is gone even when close is interrupted.
  if (close(fd) != 0 && errno != EINTR) {
    dosError = writeFailed;
    return false;
  }
  return true;
}

bool hostRemove(std::string_view dosPath, int& dosError) {
  const std::string path = hostPath(dosPath);
  dosError = 0;
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  dosError = dosErrorOf(errno, accessDenied);
  return false;
}
