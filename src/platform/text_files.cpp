// SPDX-License-Identifier: MIT
// The program's text files: opens, reads, appends under a lock, exclusive
// creation and removal, with failures given as DOS error numbers.

#include "platform/text_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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
  if (stat(hostPath(dosPath).c_str(), &info) != 0) return errno == EACCES;
  return S_ISREG(info.st_mode);
}

namespace {

bool failOpen(OpenFailure* why, int dosError) {
  if (why != nullptr) *why = OpenFailure{false, dosError};
  return false;
}

// Opens the regular file |path| with |flags|, a link followed, as an input
// or the record is opened. 0, or the DOS error.
int tryOpenRegular(const std::string& path, int flags, int& fd) {
  fd = -1;
  // Anything but a regular file is never opened: opening a device may act
  // on it.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return openErrorOf(errno, path);
  if (!S_ISREG(info.st_mode)) return accessDenied;
  fd = openResuming(path, flags | safeOpen);
  if (fd < 0) return openErrorOf(errno, path);
  // The name may have been given to something else since.
  if (!isRegularFile(fd)) {
    close(fd);
    fd = -1;
    return accessDenied;
  }
  return 0;
}

}  // namespace

bool hostOpenRead(std::string_view dosPath, int& fd, OpenFailure* why) {
  const int error = tryOpenRegular(hostPath(dosPath), O_RDONLY, fd);
  return error == 0 || failOpen(why, error);
}

bool hostOpenAppend(std::string_view dosPath, int& fd,
                    std::string_view ownStart, OpenFailure* why) {
  fd = -1;
  const std::string path = hostPath(dosPath);
  // In a log directory that other users may write to, a log name may be a
  // link to a file of the door's user, or a FIFO or device: neither is a
  // log.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    return failOpen(why, openErrorOf(errno, path));
  }
  if (!S_ISREG(info.st_mode)) return failOpen(why, accessDenied);
  const int opened = openResuming(path, O_RDWR | O_APPEND | O_NOFOLLOW | safeOpen);
  if (opened < 0) return failOpen(why, openErrorOf(errno, path));
  if (!isRegularFile(opened)) {
    close(opened);
    return failOpen(why, accessDenied);
  }
  // The exclusive lock keeps other nodes out from the look at the tail,
  // through the cut, to the entry's write. Only a lock another program
  // holds is worth waiting for.
  if (!lockNow(opened)) {
    close(opened);
    if (why != nullptr) *why = OpenFailure{true, 0};
    return false;
  }
  if (!cutAtEndMark(opened, ownStart)) {
    const int error = dosErrorOf(errno, writeFailed);
    close(opened);
    return failOpen(why, error);
  }
  fd = opened;
  return true;
}

bool hostMayUse(std::string_view dosPath, FileUse use, int& dosError) {
  const std::string path = hostPath(dosPath);
  struct stat info;
  int fd = -1;
  int error = 0;
  switch (use) {
    case FileUse::read:
    case FileUse::update:
      // A name the door may not look at is refused; one that is not there,
      // or no regular file, is reported by the step that reads it.
      if (stat(path.c_str(), &info) != 0) {
        if (errno != EACCES) return true;
        error = accessDenied;
        break;
      }
      if (!S_ISREG(info.st_mode)) return true;
      error = tryOpenRegular(path, use == FileUse::read ? O_RDONLY : O_RDWR, fd);
      break;
    case FileUse::append:
      if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
          error = openErrorOf(errno, path);
          break;
        }
        // A new log is made in the directory.
        const std::string directory = directoryOf(path);
        if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) !=
            0) {
          error = errno == ENOENT || errno == ENOTDIR
                      ? pathNotFound
                      : dosErrorOf(errno, accessDenied);
        }
        break;
      }
      if (!S_ISREG(info.st_mode)) {
        error = accessDenied;
        break;
      }
      fd = openResuming(path, O_RDWR | O_APPEND | O_NOFOLLOW | safeOpen);
      if (fd < 0) error = openErrorOf(errno, path);
      break;
  }
  if (fd >= 0) close(fd);
  dosError = error;
  return error == 0;
}

namespace {

std::string userName(uid_t uid) {
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

const char* kindOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return "";
}

// "owner bbs:bbs, mode 0640", after the kind of entry unless it is a file.
std::string factsOf(const struct stat& info) {
  std::string facts = kindOf(info);
  if (!facts.empty()) facts += ", ";
  facts += "owner " + userName(info.st_uid) + ":" + groupName(info.st_gid) +
           ", mode " + modeText(info.st_mode);
  return facts;
}

const char* meaningOf(int dosError) {
  switch (dosError) {
    case fileNotFound:
      return "no such file";
    case pathNotFound:
      return "a directory on its way is missing";
    case tooManyOpenFiles:
      return "too many open files";
    case accessDenied:
      return "permission denied";
    case readShort:
      return "the file is shorter than it must be";
    case writeFailed:
      return "the write failed (a full disk?)";
    default:
      return "it failed";
  }
}

}  // namespace

std::string hostPathForMessages(std::string_view dosPath) {
  std::string path = hostPath(dosPath);
  if (!path.empty() && path.front() == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  std::string_view rest = path;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  std::string absolute = here;
  if (absolute.back() != '/') absolute += '/';
  return absolute + std::string(rest);
}

std::string describeFileFailure(std::string_view dosPath,
                                std::string_view doing, int dosError) {
  const std::string path = hostPathForMessages(dosPath);
  std::string text = "cannot " + std::string(doing) + " " + path + ": ";
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    const bool special = !S_ISREG(info.st_mode);
    text += special && dosError == accessDenied ? "not a regular file"
                                                : meaningOf(dosError);
    text += " (" + factsOf(info) + ")";
  } else {
    // The entry cannot be looked at: the directory that stops the way says
    // why.
    text += meaningOf(dosError);
    std::string directory = directoryOf(path);
    while (lstat(directory.c_str(), &info) != 0 && directory != "/") {
      directory = directoryOf(directory);
    }
    text += " (in " + directory + ": " + factsOf(info) + ")";
  }
  text += "; the door runs as user " + userName(geteuid()) + ", group " +
          groupName(getegid());
  return text;
}

bool hostCreateMarker(const std::string& path, int& dosError) {
  const int fd = openResuming(
      path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | safeOpen, 0666);
  if (fd >= 0) {
    giveToDirectoryOwner(fd, directoryOf(path));
    close(fd);
    return true;
  }
  // One that is there already does what a new one would.
  if (errno == EEXIST) return true;
  dosError = openErrorOf(errno, path);
  return false;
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
  giveToDirectoryOwner(fd, directoryOf(path));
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
