// SPDX-License-Identifier: MIT
// Process identity, file facts, environment and the system log on POSIX.
// Tested in tests/cid_hook_test.cpp and tests/mgetty_test.cpp.

#include "platform/system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Wraps POSIX calls for files, user identity, the environment, the standard streams and the system
// log. The two directory openers return a descriptor that openInDirectory can look names up in,
// and readAndClose then drains and closes what that opened. Failed opens return -1 and most other
// failures false, usually with a text built here from errno, so it must be called before another
// system call changes errno. Changing the directory or the user affects the whole process.
std::string reasonOf(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

bool runningAsRoot() { return geteuid() == 0; }

int openDirectory(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) why = reasonOf("cannot open the directory", errno);
  return fd;
}

namespace {

// The mask drops the file type bits, so st_mode 0100640 is stored as 0640; of the type only the
// regular flag is kept.
void fillFacts(const struct stat& info, FileFacts& facts) {
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.mode = info.st_mode & 07777;
  facts.regular = S_ISREG(info.st_mode);
  facts.links = info.st_nlink;
}

// Opens the directory |name| in |parentFd| without following a link there.
int openStep(int parentFd, const std::string& name, FileFacts& facts,
             std::string& why) {
  int fd;
  do {
    fd = openat(parentFd, name.c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat info;
  if (fd < 0) {
    // A link is refused with ELOOP, or with ENOTDIR where the kernel looks
    // at the link itself first.
    const int error = errno;
    // The open's errno is saved first because this look at the name may overwrite it.
    const bool link = fstatat(parentFd, name.c_str(), &info,
                              AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(info.st_mode);
    why = link ? "is a symbolic link" : reasonOf("cannot open", error);
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    why = reasonOf("cannot examine", errno);
    close(fd);
    return -1;
  }
  fillFacts(info, facts);
  return fd;
}

}  // namespace

int openDirectoryWithoutLinks(const std::string& path,
                              std::vector<PathStep>& way, std::string& why) {
  way.clear();
  if (path.empty() || path.front() != '/') {
    why = path + ": not an absolute path";
    return -1;
  }
  PathStep root{"/", {}};
  int fd = openStep(AT_FDCWD, "/", root.facts, why);
  if (fd < 0) {
    why = "/: " + why;
    return -1;
  }
  way.push_back(root);
  std::size_t start = 1;
  // For "/home//bbs/" the names are "home", an empty one that is skipped, and "bbs"; |way| then
  // holds "/", "/home" and "/home//bbs", repeated slashes kept as written.
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    PathStep step{path.substr(0, end), {}};
    const int next =
        name == ".." ? -1 : openStep(fd, name, step.facts, why);
    // The parent is closed whether or not the step worked, so the walk holds one descriptor
    // between steps and the error return below leaks none.
    close(fd);
    if (next < 0) {
      if (name == "..") why = "\"..\" is not taken";
      why = step.path + ": " + why;
      return -1;
    }
    fd = next;
    way.push_back(step);
  }
  return fd;
}

int openInDirectory(int directoryFd, const std::string& name, bool followLink,
                    FileFacts& facts, std::string& why) {
  // O_NONBLOCK: a FIFO put in a file's place must not hang the call.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!followLink) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = openat(directoryFd, name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // When links are followed, ELOOP means too many of them, so it gets the system's own text.
    why = errno == ELOOP && !followLink ? "is a symbolic link"
                                        : reasonOf("cannot open", errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    why = reasonOf("cannot examine", errno);
    close(fd);
    return -1;
  }
  // The type is recorded, not judged: a directory or FIFO opens too, and the caller must look at
  // |facts.regular|.
  fillFacts(info, facts);
  return fd;
}

bool readAndClose(int fd, std::string& bytes, std::size_t limit,
                  std::string& why) {
  bytes.clear();
  char buffer[4096];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      why = reasonOf("cannot read", errno);
      close(fd);
      return false;
    }
    if (count == 0) break;
    // Checked before appending, so |bytes| never exceeds |limit|. With a limit of 5000, reads of
    // 4096 and 904 pass, while 4096 and 905 fail and leave the first 4096 in |bytes|.
    if (bytes.size() + static_cast<std::size_t>(count) > limit) {
      why = "is larger than " + std::to_string(limit) + " bytes";
      close(fd);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return true;
}

void closeDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

bool enterDirectory(int directoryFd, std::string& why) {
  const bool entered = fchdir(directoryFd) == 0;
  // The reason is taken before close, which may change errno.
  if (!entered) why = reasonOf("cannot enter the directory", errno);
  close(directoryFd);
  return entered;
}

bool lookUpUser(uint32_t uid, std::string& name, uint32_t& primaryGroup) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(),
                 &found) != 0 ||
      found == nullptr) {
    return false;
  }
  // The entry's strings point into |buffer|, so the name is copied before it goes away.
  name = entry.pw_name;
  primaryGroup = entry.pw_gid;
  return true;
}

// Nothing is rolled back on failure: the steps before the failing one stay in force.
bool becomeUser(uint32_t uid, uint32_t group, const std::string& name,
                std::string& why) {
  // Groups first: once the user is given up, they can no longer be set.
  if (initgroups(name.c_str(), static_cast<gid_t>(group)) != 0) {
    why = reasonOf("cannot set the user's groups", errno);
    return false;
  }
  if (setresgid(group, group, group) != 0) {
    why = reasonOf("cannot set the group", errno);
    return false;
  }
  if (setresuid(uid, uid, uid) != 0) {
    why = reasonOf("cannot set the user", errno);
    return false;
  }
  // Both calls must fail once root is gone; for user 0 they would succeed, so the test is skipped.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    why = "root could be taken back";
    return false;
  }
  return true;
}

bool environmentValue(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  // A variable set to nothing still counts as set and gives an empty value.
  if (text == nullptr) return false;
  value = text;
  return true;
}

namespace {

// A write may take only part: if 4 of 10 bytes go out, the next starts at offset 4 with 6 left.
// Other errors end the output silently.
void writeAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t count = write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace

void writeStandardError(std::string_view text) { writeAll(STDERR_FILENO, text); }

void writeStandardOutput(std::string_view text) {
  writeAll(STDOUT_FILENO, text);
}

void writeSystemLog(const char* ident, bool error, std::string_view message) {
  openlog(ident, LOG_PID, LOG_DAEMON);
  // The precision bounds a view that need not end in a null byte, and the fixed format keeps
  // percent signs in |message| literal.
  syslog(error ? LOG_ERR : LOG_NOTICE, "%.*s", static_cast<int>(message.size()),
         message.data());
  // openlog may keep the |ident| pointer, so the log is closed before the caller's string can go
  // away.
  closelog();
}
