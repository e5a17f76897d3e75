// SPDX-License-Identifier: MIT
// Tested in src/platform/text_files_test.cpp and record_file_test.cpp.
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Turns failures of POSIX file calls into DOS error numbers, repeats interrupted opens, reads and
// writes, and supplies the last steps of replacing a file. In a replacement the result of
// pwriteFully goes to finishTemporary, and that result to renameIntoPlace. Each hands an earlier
// error on, so the first failure is the one reported while the descriptor is still closed and the
// temporary file removed.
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
  // The root needs its own case: for "/a" the text before the slash is empty.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Linux says ENOENT both for a missing file and for a missing directory on
// its way; DOS tells them apart.
int openErrorOf(int error, const std::string& path) {
  if (error == ENOENT) {
    struct stat info;
    std::string directory = directoryOf(path);
    // This stat may overwrite errno, which is why the open's error comes in as a value.
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return pathNotFound;
    }
    return fileNotFound;
  }
  return dosErrorOf(error, accessDenied);
}

int openResuming(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t readResuming(int fd, void* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t preadResuming(int fd, void* buffer, std::size_t size, off_t offset) {
  ssize_t count;
  do {
    count = pread(fd, buffer, size, offset);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t preadFully(int fd, uint8_t* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    // One read may return less than asked. If 6 of 10 bytes arrive, the next round asks for 4 at
    // |offset| + 6.
    ssize_t count = preadResuming(fd, buffer + done, size - done,
                                  offset + static_cast<off_t>(done));
    if (count < 0) return -1;
    // End of file: the short count goes back to the caller as a result, not as an error.
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

int pwriteFully(int fd, const uint8_t* bytes, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = pwrite(fd, bytes + done, size - done,
                           offset + static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is a failure as well; without progress the loop would never end.
    if (count <= 0) return count < 0 ? dosErrorOf(errno, writeFailed)
                                     : writeFailed;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  // Inode numbers are unique only within one device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int finishTemporary(int tempFd, const struct stat& info, bool keepOwner,
                    int error) {
  if (error == 0 && keepOwner &&
      fchown(tempFd, info.st_uid, info.st_gid) != 0) {
    // Only root may give a file away: otherwise it stays the process's own.
  }
  // After the owner, which would clear set-id bits again.
  if (error == 0 && fchmod(tempFd, info.st_mode & 07777) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  // The bytes must be on disk before the rename; otherwise a crash could leave the final name on
  // an incomplete file.
  if (error == 0 && fsync(tempFd) != 0) error = writeFailed;
  // Runs after an earlier error too, so the descriptor never leaks. EINTR is no failure here:
  // Linux has already released the descriptor.
  if (close(tempFd) != 0 && error == 0 && errno != EINTR) error = writeFailed;
  return error;
}

int renameIntoPlace(const std::string& tempPath, const std::string& path,
                    int error) {
  if (error == 0 && rename(tempPath.c_str(), path.c_str()) != 0) {
    error = dosErrorOf(errno, accessDenied);
  }
  if (error != 0) {
    // Reached for errors from earlier steps as well as for a failed rename; |path| keeps its old
    // content.
    unlink(tempPath.c_str());
    return error;
  }
  // The rename itself reaches the disk with the directory.
  int dirFd = openResuming(directoryOf(path), O_RDONLY | O_DIRECTORY);
  // The new file is already in place, so a failure to open or flush the directory is not reported.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

void giveToDirectoryOwner(int fd, const std::string& directory) {
  if (geteuid() != 0) return;
  struct stat owner;
  if (stat(directory.c_str(), &owner) != 0) return;
  if (fchown(fd, owner.st_uid, owner.st_gid) != 0) {
    // A file system without owners keeps root's: nothing more can be done.
  }
}
