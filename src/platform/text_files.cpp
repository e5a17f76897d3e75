// SPDX-License-Identifier: MIT
// The program's files on POSIX: opens, reads, appends and the atomic
// replacement of a record file, with failures given as DOS error numbers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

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

// Flags of every open of a file the program reads or writes: an open never
// waits (a FIFO with no writer) and never makes a terminal the door's own.
constexpr int safeOpen = O_NONBLOCK | O_NOCTTY;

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

ssize_t readRetrying(int fd, void* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t preadRetrying(int fd, void* buffer, std::size_t size, off_t offset) {
  ssize_t count;
  do {
    count = pread(fd, buffer, size, offset);
  } while (count < 0 && errno == EINTR);
  return count;
}

// True when the file begins with |start|.
bool beginsWith(int fd, std::string_view start) {
  if (start.empty()) return true;
  char first[256];
  if (start.size() > sizeof first) return false;
  std::size_t done = 0;
  while (done < start.size()) {
    ssize_t count = preadRetrying(fd, first + done, start.size() - done,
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
  ssize_t count = preadRetrying(fd, tail, static_cast<std::size_t>(tailSize),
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
  fd = openRetrying(path, O_RDONLY | safeOpen);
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
  const int opened = openRetrying(path, O_RDWR | O_APPEND | O_NOFOLLOW | safeOpen);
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

namespace {

// Two looks at a name give the same file.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole-file advisory write lock of |fd|, taken without waiting: an
// open-file-description lock where the kernel has them, so that no other
// descriptor of the process can drop it, else a process lock. Both kinds
// meet the locks other programs take with fcntl. False when another
// process holds one; a file system without locks goes on unlocked.
bool lockRecordNow(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (int command : {F_OFD_SETLK, F_SETLK}) {
    for (;;) {
      if (fcntl(fd, command, &lock) == 0) return true;
      if (errno != EINTR) break;
    }
    if (errno == EACCES || errno == EAGAIN) return false;
    if (errno != EINVAL) return true;
  }
  return true;
}

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads |size| bytes at |offset|. The count (short only at the end of the
// file), or -1.
ssize_t preadFully(int fd, uint8_t* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = preadRetrying(fd, buffer + done, size - done,
                                  offset + static_cast<off_t>(done));
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

// Writes all of |bytes| at |offset|. 0, or the DOS error.
int pwriteFully(int fd, const uint8_t* bytes, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = pwrite(fd, bytes + done, size - done,
                           offset + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? dosErrorOf(errno, writeFailed)
                                     : writeFailed;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

bool allZero(const uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; i++) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Copies the bytes of |from| in [start, end) to the same offsets of |to|,
// one block at a time. Holes are skipped (found with SEEK_DATA and
// SEEK_HOLE where the file system tells them, and as blocks of zeros in any
// case), so they stay holes; the caller sets the size. 0, or the DOS error.
int copyKeepingHoles(int from, int to, off_t start, off_t end) {
  uint8_t block[65536];
  off_t at = start;
  while (at < end) {
    off_t data = lseek(from, at, SEEK_DATA);
    off_t hole = end;
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      // No word from the file system on holes: all of it is read.
      data = at;
    } else {
      hole = lseek(from, data, SEEK_HOLE);
      if (hole < 0 || hole > end) hole = end;
    }
    if (data >= end) break;
    for (off_t position = data; position < hole;) {
      const off_t left = hole - position;
      const std::size_t want = left < static_cast<off_t>(sizeof block)
                                   ? static_cast<std::size_t>(left)
                                   : sizeof block;
      ssize_t count = preadRetrying(from, block, want, position);
      if (count < 0) return dosErrorOf(errno, readShort);
      // The file was cut meanwhile by someone who takes no lock.
      if (count == 0) return readShort;
      const std::size_t got = static_cast<std::size_t>(count);
      if (!allZero(block, got)) {
        int error = pwriteFully(to, block, got, position);
        if (error != 0) return error;
      }
      position += count;
    }
    at = hole;
  }
  return 0;
}

// True for a name mkstemp made from |prefix|: the prefix and six letters or
// digits.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// A run killed between making its temporary record file and renaming it
// leaves the file behind. Every write removes those of |prefix| in
// |directory| that are older than a minute: a run that is writing one holds
// the record's lock, and takes far less than a minute.
void removeLeftovers(const std::string& directory, std::string_view prefix) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const int dirFd = dirfd(dir);
  const time_t minuteAgo = time(nullptr) - 60;
  while (struct dirent* entry = readdir(dir)) {
    if (!isTemporaryName(entry->d_name, prefix)) continue;
    struct stat info;
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_mtime < minuteAgo) {
      unlinkat(dirFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// True while |path| names the open record |fd| (or, for a record that did
// not exist, names nothing or a regular file).
bool stillTheRecord(const std::string& path, int fd) {
  struct stat now;
  if (lstat(path.c_str(), &now) != 0) return fd < 0 && errno == ENOENT;
  if (!S_ISREG(now.st_mode)) return false;
  if (fd < 0) return true;
  struct stat open;
  return fstat(fd, &open) == 0 && sameFile(now, open);
}

}  // namespace

RecordOpen hostOpenRecord(std::string_view dosPath, HostRecord& record,
                          int& dosError) {
  record = HostRecord{};
  const std::string path = hostPath(dosPath);
  record.path = path;
  const auto fail = [&dosError](int error) {
    dosError = error;
    return RecordOpen::failed;
  };
  struct stat named;
  if (stat(path.c_str(), &named) != 0) return fail(openErrorOf(errno, path));
  // Only a regular file is a record: a device, FIFO, socket or directory
  // (or a link to one) is never opened, read or replaced.
  if (!S_ISREG(named.st_mode)) return fail(accessDenied);
  int fd = openRetrying(path, O_RDWR | safeOpen);
  if (fd < 0) return fail(openErrorOf(errno, path));
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return fail(accessDenied);
  }
  if (!lockRecordNow(fd)) {
    close(fd);
    return RecordOpen::busy;
  }
  // Another run may have renamed a new record over the name while this one
  // waited: its lock is then on the old file, and the next try takes the
  // new one.
  if (stat(path.c_str(), &named) != 0 || !sameFile(named, opened)) {
    close(fd);
    return RecordOpen::busy;
  }
  // A record reached through a link is replaced where the link points, so
  // the BBS, which reads it there, sees the new bytes and the link stays.
  if (char* target = realpath(path.c_str(), nullptr)) {
    record.path = target;
    std::free(target);
  }
  record.fd = fd;
  return RecordOpen::opened;
}

bool hostReadRecordHead(const HostRecord& record, uint8_t* buffer,
                        std::size_t size, int& dosError) {
  ssize_t count = preadFully(record.fd, buffer, size, 0);
  if (count < 0) {
    dosError = dosErrorOf(errno, readShort);
    return false;
  }
  if (static_cast<std::size_t>(count) != size) {
    dosError = readShort;
    return false;
  }
  return true;
}

namespace {

// Finishes a replacement whose new bytes are in |tempFd| at |tempPath|
// (|error| is 0 when they were all written): gives the file |info|'s owner
// where the process may (when |keepOwner|) and its permissions, flushes and
// closes it and renames it over |path|, for a |record| only while the name
// still gives the record that was read. 0, or the DOS error with the
// temporary file removed.
int installReplacement(int tempFd, const std::string& tempPath,
                       const std::string& path, const struct stat& info,
                       bool keepOwner, const HostRecord* record, int error) {
  if (error == 0 && keepOwner &&
      fchown(tempFd, info.st_uid, info.st_gid) != 0) {
    // Only root may give a file away: otherwise it stays the process's own.
  }
  // After the owner, which would clear set-id bits again.
  if (error == 0 && fchmod(tempFd, info.st_mode & 07777) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  if (error == 0 && fsync(tempFd) != 0) error = writeFailed;
  if (close(tempFd) != 0 && error == 0 && errno != EINTR) error = writeFailed;
  // The name must still give the record that was read: whatever else was
  // put there meanwhile (a link to a device, another file) stays as it is.
  if (error == 0 && record != nullptr && !stillTheRecord(path, record->fd)) {
    error = accessDenied;
  }
  if (error == 0 && rename(tempPath.c_str(), path.c_str()) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  if (error != 0) {
    unlink(tempPath.c_str());
    return error;
  }
  // The rename itself reaches the disk with the directory.
  int dirFd = openRetrying(directoryOf(path), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

// The replacement of hostReplaceRecord: 0, or the DOS error.
int replaceRecord(const HostRecord& record, const uint8_t* bytes,
                  std::size_t size) {
  const std::string& path = record.path;
  struct stat info{};
  if (record.fd < 0) {
    // A file that is gone is created anew, with a new file's permissions.
    const mode_t mask = umask(0);
    umask(mask);
    info.st_mode = 0666 & ~mask;
  } else if (fstat(record.fd, &info) != 0) {
    return dosErrorOf(errno, readShort);
  }

  const std::string directory = directoryOf(path);
  const std::string prefix = "." + fileNameOf(path) + ".";
  removeLeftovers(directory, prefix);
  std::string tempPath = directory + "/" + prefix + "XXXXXX";
  int tempFd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (tempFd < 0) return dosErrorOf(errno, accessDenied);

  int error = pwriteFully(tempFd, bytes, size, 0);
  const off_t oldSize = record.fd >= 0 ? info.st_size : 0;
  if (error == 0 && oldSize > static_cast<off_t>(size)) {
    error = copyKeepingHoles(record.fd, tempFd, static_cast<off_t>(size),
                             oldSize);
    // The size, and with it a hole at the end, as the old file had it.
    if (error == 0 && ftruncate(tempFd, oldSize) != 0) {
      error = dosErrorOf(errno, writeFailed);
    }
  }
  return installReplacement(tempFd, tempPath, path, info, record.fd >= 0,
                            &record, error);
}

}  // namespace

bool hostReplaceRecord(const HostRecord& record, const uint8_t* bytes,
                       std::size_t size, int& dosError) {
  dosError = replaceRecord(record, bytes, size);
  return dosError == 0;
}

void hostCloseRecord(HostRecord& record) {
  // Nothing is written through the descriptor: a failed close loses nothing.
  if (record.fd >= 0) close(record.fd);
  record.fd = -1;
}

namespace {

// The path a replacement is written to: a file reached through a symbolic
// link is replaced where the link points, so readers there see the new bytes
// and the link stays.
std::string resolvedForReplacing(std::string_view dosPath) {
  std::string path = hostPath(dosPath);
  if (char* target = realpath(path.c_str(), nullptr)) {
    path = target;
    std::free(target);
  }
  return path;
}

// Writes |content| to a temporary file beside |path|, gives it the owner
// (where the process may) and permissions of the file there, or a new
// file's permissions, flushes it and renames it over |path|. 0, or the DOS
// error with the temporary file removed.
int replaceWhole(const std::string& path, std::string_view content) {
  struct stat info{};
  const bool existed = stat(path.c_str(), &info) == 0;
  if (!existed) {
    if (errno != ENOENT) return openErrorOf(errno, path);
    const mode_t mask = umask(0);
    umask(mask);
    info.st_mode = 0666 & ~mask;
  }
  const std::string directory = directoryOf(path);
  std::string tempPath = directory + "/." + fileNameOf(path) + ".XXXXXX";
  int tempFd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (tempFd < 0) return dosErrorOf(errno, accessDenied);

  int error = pwriteFully(tempFd, reinterpret_cast<const uint8_t*>(content.data()),
                          content.size(), 0);
  return installReplacement(tempFd, tempPath, path, info, existed, nullptr,
                            error);
}

}  // namespace

bool hostReplaceFile(std::string_view dosPath, std::string_view content,
                     int& dosError) {
  dosError = replaceWhole(resolvedForReplacing(dosPath), content);
  return dosError == 0;
}

bool hostRemove(std::string_view dosPath, int& dosError) {
  const std::string path = hostPath(dosPath);
  dosError = 0;
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  dosError = dosErrorOf(errno, accessDenied);
  return false;
}
