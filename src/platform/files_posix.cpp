// The program's files on POSIX: opens, reads, appends and the atomic
// replacement of a record file, with failures given as DOS error numbers.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "platform/files.h"

namespace {

// The DOS error numbers, which are also the exit codes of a runtime error.
constexpr int fileNotFound = exitNumber(ExitCode::fileNotFound);
constexpr int pathNotFound = exitNumber(ExitCode::pathNotFound);
constexpr int tooManyOpenFiles = exitNumber(ExitCode::tooManyOpenFiles);
constexpr int accessDenied = exitNumber(ExitCode::accessDenied);
constexpr int readShort = exitNumber(ExitCode::readShort);
constexpr int writeFailed = exitNumber(ExitCode::writeFailed);

// The DOS error for |error|; |fallback| for failures DOS has no number for.
int dosErrorOf(int error, int fallback) {
  switch (error) {
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return pathNotFound;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return accessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return writeFailed;
    default:
      return fallback;
  }
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Linux says ENOENT both for a missing file and for a missing directory on
// its way; DOS tells them apart.
int openErrorOf(int error, const std::string& path) {
  if (error == ENOENT) {
    struct stat info;
    std::string directory = directoryOf(path);
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return pathNotFound;
    }
    return fileNotFound;
  }
  return dosErrorOf(error, accessDenied);
}

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void lockRetrying(int fd, int operation) {
  // A file system without advisory locks still gets its appends.
  while (flock(fd, operation) != 0 && errno == EINTR) {
  }
}

ssize_t readRetrying(int fd, void* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

// Reads until |size| bytes or the end. The count, or -1.
ssize_t readFully(int fd, uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = readRetrying(fd, buffer + done, size - done);
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

// Writes all of |bytes|. 0, or the DOS error.
int writeFully(int fd, const uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = write(fd, bytes + done, size - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return writeFailed;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

// Cuts the file at the first byte 26 of its last 128 bytes. False when the
// file cannot be examined or cut.
bool cutAtEndMark(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  off_t size = info.st_size;
  if (size <= 0) return true;
  off_t tailSize = size < 128 ? size : 128;
  uint8_t tail[128];
  ssize_t count;
  do {
    count = pread(fd, tail, static_cast<std::size_t>(tailSize), size - tailSize);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return false;
  for (ssize_t i = 0; i < count; i++) {
    if (tail[i] == 26) return ftruncate(fd, size - tailSize + i) == 0;
  }
  return true;
}

// A full disk may take only the first |count| bytes of an entry. They are
// cut off again so that the file never ends in a torn line, unless another
// writer has appended after them meanwhile; the exclusive lock keeps
// others out while the size is looked at and cut.
void takeBackShortAppend(int fd, ssize_t count) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < count) return;
  lockRetrying(fd, LOCK_EX);
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size == end) {
    while (ftruncate(fd, end - count) != 0 && errno == EINTR) {
    }
  }
  lockRetrying(fd, LOCK_UN);
}

}  // namespace

bool hostFileExists(std::string_view dosPath) {
  struct stat info;
  return stat(hostPath(dosPath).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool hostOpenRead(std::string_view dosPath, int& fd) {
  fd = openRetrying(hostPath(dosPath), O_RDONLY);
  return fd >= 0;
}

bool hostOpenAppend(std::string_view dosPath, int& fd) {
  fd = openRetrying(hostPath(dosPath), O_RDWR | O_APPEND);
  if (fd < 0) return false;
  // The exclusive lock keeps other nodes' appends (which take it shared)
  // from landing between the look at the tail and the cut.
  lockRetrying(fd, LOCK_EX);
  bool cut = cutAtEndMark(fd);
  lockRetrying(fd, LOCK_UN);
  if (!cut) {
    close(fd);
    fd = -1;
    return false;
  }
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
  const ssize_t done = readRetrying(fd, buffer, size);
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
  lockRetrying(fd, LOCK_SH);
  ssize_t count;
  do {
    count = write(fd, bytes, size);
  } while (count < 0 && errno == EINTR);
  lockRetrying(fd, LOCK_UN);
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

namespace {

// The two record operations: 0, or the DOS error.
int readHead(std::string_view dosPath, uint8_t* buffer, std::size_t size) {
  std::string path = hostPath(dosPath);
  // Opened for writing too, as the record is written back: a record the
  // program may not write is refused here, before anything depends on it.
  int fd = openRetrying(path, O_RDWR);
  if (fd < 0) return openErrorOf(errno, path);
  ssize_t count = readFully(fd, buffer, size);
  int error = count < 0 ? dosErrorOf(errno, readShort) : 0;
  close(fd);
  if (error != 0) return error;
  return static_cast<std::size_t>(count) == size ? 0 : readShort;
}

int replaceHead(std::string_view dosPath, const uint8_t* bytes,
                std::size_t size) {
  std::string path = hostPath(dosPath);
  // A record reached through a symbolic link is replaced where the link
  // points, so the BBS, which reads it there, sees the new bytes and the
  // link stays.
  if (char* target = realpath(path.c_str(), nullptr)) {
    path = target;
    std::free(target);
  }
  struct stat info{};
  int oldFd = openRetrying(path, O_RDONLY);
  if (oldFd < 0) {
    const int error = openErrorOf(errno, path);
    if (error != fileNotFound) return error;
    // A file that is gone is created anew, with a new file's permissions.
    const mode_t mask = umask(0);
    umask(mask);
    info.st_mode = 0666 & ~mask;
  } else if (fstat(oldFd, &info) != 0) {
    int error = dosErrorOf(errno, readShort);
    close(oldFd);
    return error;
  }
  std::vector<uint8_t> content(bytes, bytes + size);
  if (oldFd >= 0 && info.st_size > static_cast<off_t>(size)) {
    std::vector<uint8_t> old(static_cast<std::size_t>(info.st_size));
    ssize_t count = readFully(oldFd, old.data(), old.size());
    if (count < 0) {
      int error = dosErrorOf(errno, readShort);
      close(oldFd);
      return error;
    }
    if (static_cast<std::size_t>(count) > size) {
      content.insert(content.end(), old.begin() + static_cast<long>(size),
                     old.begin() + count);
    }
  }
  const bool existed = oldFd >= 0;
  if (existed) close(oldFd);

  std::string directory = directoryOf(path);
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tempPath = directory + "/." + name + ".XXXXXX";
  int tempFd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (tempFd < 0) return dosErrorOf(errno, accessDenied);

  int error = writeFully(tempFd, content.data(), content.size());
  if (error == 0 && existed &&
      fchown(tempFd, info.st_uid, info.st_gid) != 0) {
    // Only root may give a file away: otherwise it stays the process's own.
  }
  // After the owner, which would clear set-id bits again.
  if (error == 0 && fchmod(tempFd, info.st_mode & 07777) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  if (error == 0 && fsync(tempFd) != 0) error = writeFailed;
  if (close(tempFd) != 0 && error == 0 && errno != EINTR) error = writeFailed;
  if (error == 0 && rename(tempPath.c_str(), path.c_str()) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  if (error != 0) {
    unlink(tempPath.c_str());
    return error;
  }
  // The rename itself reaches the disk with the directory.
  int dirFd = openRetrying(directory, O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

}  // namespace

bool hostReadHead(std::string_view dosPath, uint8_t* buffer, std::size_t size,
                  int& dosError) {
  dosError = readHead(dosPath, buffer, size);
  return dosError == 0;
}

bool hostReplaceHead(std::string_view dosPath, const uint8_t* bytes,
                     std::size_t size, int& dosError) {
  dosError = replaceHead(dosPath, bytes, size);
  return dosError == 0;
}
