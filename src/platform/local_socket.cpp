// SPDX-License-Identifier: MIT
// Unix stream sockets on a path and the facts of the files around them.
// Tested in tests/attach_test.cpp and tests/attach_trust_test.cpp.

#include "platform/local_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The address of |path|; false when it does not fit.
bool addressOf(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too, so with Linux's 108-byte sun_path the longest path accepted
  // is 107 bytes.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

PathFacts pathFacts(const std::string& path) {
  PathFacts facts;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.exists = true;
  facts.directory = S_ISDIR(info.st_mode);
  facts.socket = S_ISSOCK(info.st_mode);
  facts.link = S_ISLNK(info.st_mode);
  facts.uid = info.st_uid;
  facts.gid = info.st_gid;
  // Drops the file type bits tested above: 0140600, a socket, leaves 0600.
  facts.mode = info.st_mode & 07777;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
  return facts;
}

bool makeDirectory(const std::string& path, unsigned mode, int& error) {
  // An entry of any kind already at the path counts as success and keeps its own mode and owner;
  // pathFacts tells what it is.
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return true;
  error = errno;
  return false;
}

bool removeFile(const std::string& path, int& error) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = errno;
  return false;
}

// unlink is async-signal-safe, and a C string needs no allocation inside the handler.
void removeFileFromSignal(const char* path) { unlink(path); }

bool mayWriteDirectory(const std::string& path) {
  return access(path.c_str(), W_OK | X_OK) == 0;
}

bool directoryNames(const std::string& path, std::vector<std::string>& names,
                    int& error) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    error = errno;
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    // Names are appended, so what the vector held before stays in it.
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

unsigned effectiveUser() { return geteuid(); }
unsigned realUser() { return getuid(); }

std::string errorText(int error) { return std::strerror(error); }

std::size_t maxSocketPath() { return sizeof(sockaddr_un::sun_path) - 1; }

int listenOnPath(const std::string& path, unsigned mode, int backlog,
                 PathFacts& facts, int& error) {
  sockaddr_un address;
  if (!addressOf(path, address)) {
    error = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // bind creates the file with the bits the umask leaves, so the mode holds from the first moment,
  // without a later chmod. For mode 0600 the umask is 0177. It belongs to the whole process and is
  // put back right after bind.
  mode_t previous = umask(0777 & ~mode_t(mode));
  int bound = bind(fd, asSockaddr(address), sizeof address);
  error = errno;
  umask(previous);
  if (bound == 0) {
    facts = pathFacts(path);
    if (!facts.exists) {
      error = facts.error;
    } else if (listen(fd, backlog) == 0) {
      return fd;
    } else {
      error = errno;
    }
    // Reached only after a successful bind, so a file that was already there, which makes bind
    // fail with EADDRINUSE, is never removed here.
    unlink(path.c_str());
  }
  close(fd);
  return -1;
}

int acceptPeer(int listenFd) {
  return accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

bool socketAnswers(const std::string& path) {
  sockaddr_un address;
  if (!addressOf(path, address)) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Without a probe nothing is known about the path, so it counts as in use rather than dead.
  if (probe < 0) return true;
  int connected = connect(probe, asSockaddr(address), sizeof address);
  int error = errno;
  close(probe);
  // EAGAIN means a listener exists but its backlog is full. A socket file left behind without a
  // listener gives ECONNREFUSED, hence false.
  return connected == 0 || error == EAGAIN || error == EINPROGRESS;
}

int connectToPath(const std::string& path, int timeoutMs) {
  sockaddr_un address;
  if (!addressOf(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A listener whose backlog is full makes connect wait for room; the send
  // timeout bounds that wait (EAGAIN when it ran out).
  timeval limit = {};
  // A zero timeval means no limit, which is what a negative timeout keeps. 2500 ms becomes 2 s and
  // 500000 us; 0 ms becomes 1 us, since zero would wait forever.
  if (timeoutMs >= 0) {
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    if (timeoutMs == 0) limit.tv_usec = 1;
  }
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int connected = connect(fd, asSockaddr(address), sizeof address);
  while (connected != 0 && errno == EINTR) {
    connected = connect(fd, asSockaddr(address), sizeof address);
  }
  if (connected != 0) {
    // Read before close, which may change errno.
    int error = errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
    close(fd);
    errno = error;
    return -1;
  }
  // Takes the limit off again, so that later sends on this blocking socket wait for room as long
  // as needed.
  limit = {};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

bool giveToGroup(const std::string& path, unsigned gid, int& error) {
  // An owner of -1 leaves the user unchanged.
  if (lchown(path.c_str(), uid_t(-1), gid_t(gid)) == 0) return true;
  error = errno;
  return false;
}

bool peerIdentity(int fd, PeerIdentity& identity) {
  ucred credentials = {};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return false;
  }
  identity.uid = credentials.uid;
  identity.gid = credentials.gid;
  identity.groups.clear();
  gid_t groups[256];
  length = sizeof groups;
  // The kernel sets length to the bytes it filled in: 12 bytes are three groups. When the call
  // fails, as with more than 256 groups, the list stays empty and the user and group still count.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &length) == 0) {
    for (std::size_t i = 0; i < length / sizeof(gid_t); i++) {
      identity.groups.push_back(groups[i]);
    }
  }
  return true;
}

long sendSome(int fd, const char* bytes, std::size_t size) {
  for (;;) {
    // MSG_DONTWAIT keeps this from waiting even on the blocking sockets of connectToPath.
    ssize_t sent = send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

bool sendAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0;
}

long receiveSome(int fd, char* bytes, std::size_t size, bool wait) {
  return recv(fd, bytes, size, wait ? 0 : MSG_DONTWAIT);
}

// Must be asked right after the failed call, before another one changes errno.
bool nothingNow() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void shutDownWriting(int fd) { shutdown(fd, SHUT_WR); }

bool waitReadable(int fd, int timeoutMs) {
  struct pollfd in = {fd, POLLIN, 0};
  // poll also reports a hang-up or an error, so true may mean that the next receiveSome returns 0
  // or -1.
  return poll(&in, 1, timeoutMs) > 0;
}

bool writeWithoutWaiting(int fd, bool socket, const std::string& pending,
                         std::size_t& taken, int64_t& progressMs) {
  while (taken < pending.size()) {
    const char* bytes = pending.data() + taken;
    std::size_t size = pending.size() - taken;
    // write takes no flags, so a descriptor that is not a socket must itself be non-blocking for
    // this not to wait.
    ssize_t written = socket ? send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : write(fd, bytes, size);
    if (written > 0) {
      // A partial write moves on from where it stopped: with 10 bytes pending and 4 taken, a write
      // of 3 makes taken 7 and the loop offers the last 3.
      taken += std::size_t(written);
      progressMs = monotonicMs();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A full descriptor is no failure: taken stays below the size, and the caller calls again
    // later with the same pending and taken.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}
