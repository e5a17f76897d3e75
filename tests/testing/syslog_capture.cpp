// SPDX-License-Identifier: MIT
#include "testing/syslog_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/door_checks.h"
#include "testing/door_process.h"

namespace {

// Diverts the system log to the test by laying an overlay over /dev in a private mount namespace
// and binding a datagram socket at /dev/log on it. Starting comes first; waiting then moves
// datagrams from the socket into the accumulated text and searches that. The descriptor and the
// mounted flag record how far the start got, so the destructor undoes just that much, even after a
// failure halfway. Error texts are built from errno and must be made right after the failing call.
std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

SyslogCapture::~SyslogCapture() {
  if (fd >= 0) close(fd);
  if (mounted) umount2("/dev", MNT_DETACH);
}

bool SyslogCapture::start(std::string& why) {
  if (!ownMountNamespace(why)) return false;
  // The pty and shared-memory file systems below /dev, to be put back on
  // the overlay, which shows only /dev's own entries.
  const int pts = open("/dev/pts", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int shm = open("/dev/shm", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string upper = layers.path + "/upper";
  const std::string work = layers.path + "/work";
  // The overlay needs its upper and work directories on one file system, so both are made side by
  // side in |layers|.
  mkdir(upper.c_str(), 0755);
  mkdir(work.c_str(), 0755);
  const std::string options =
      "lowerdir=/dev,upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) {
    why = failure("cannot put an overlay on /dev");
  } else {
    mounted = true;
    for (const auto& [held, target] : {std::pair{pts, "/dev/pts"},
                                       std::pair{shm, "/dev/shm"}}) {
      // Once the overlay covers /dev, the old mounts can no longer be reached by their paths. The
      // held descriptor still leads to them: descriptor 5 is bound from /proc/self/fd/5.
      const std::string source = "/proc/self/fd/" + std::to_string(held);
      // A directory that could not be opened is skipped without an error, and only the first
      // failed mount is reported.
      if (held >= 0 &&
          mount(source.c_str(), target, nullptr, MS_BIND | MS_REC, nullptr) != 0 &&
          why.empty()) {
        why = failure("cannot put back the mount below /dev");
      }
    }
  }
  if (pts >= 0) close(pts);
  if (shm >= 0) close(shm);
  if (!why.empty()) return false;

  // bind fails on a name that exists. The removal is recorded in the upper layer, so the real
  // /dev/log stays.
  unlink("/dev/log");
  fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    why = failure("cannot bind a socket at /dev/log");
    return false;
  }
  chmod("/dev/log", 0666);
  return true;
}

bool SyslogCapture::waitFor(std::string_view text, int timeoutMs) {
  const int64_t deadline = monotonicNowMs() + timeoutMs;
  for (;;) {
    // Text already received counts, so a second wait for the same words returns at once without
    // reading.
    if (received.find(text) != std::string::npos) return true;
    const int64_t left = deadline - monotonicNowMs();
    if (left <= 0 || fd < 0) return false;
    pollfd ready = {fd, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline check, which decides whether
    // to end.
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char message[8192];
    const ssize_t count = recv(fd, message, sizeof message, 0);
    if (count > 0) {
      received.append(message, static_cast<std::size_t>(count));
      received += '\n';
    }
  }
}
