// SPDX-License-Identifier: MIT
// The user record file: opened and locked for a run, its head read, and
// replaced whole by a rename with the bytes after the head copied, holes
// kept.

#include "platform/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/file_io.h"

namespace {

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
      ssize_t count = preadResuming(from, block, want, position);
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
  int fd = openResuming(path, O_RDWR | safeOpen);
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

bool hostRecordSize(const HostRecord& record, uint64_t& size,
                    int& dosError) {
  size = 0;
  if (record.fd < 0) return true;
  struct stat info{};
  if (fstat(record.fd, &info) != 0) {
    dosError = dosErrorOf(errno, readShort);
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

namespace {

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
  if (record.fd < 0) giveToDirectoryOwner(tempFd, directory);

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
  error = finishTemporary(tempFd, info, record.fd >= 0, error);
  // The name must still give the record that was read: whatever else was
  // put there meanwhile (a link to a device, another file) stays as it is.
  if (error == 0 && !stillTheRecord(path, record.fd)) error = accessDenied;
  return renameIntoPlace(tempPath, path, error);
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
