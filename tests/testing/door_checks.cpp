// SPDX-License-Identifier: MIT
#include "testing/door_checks.h"
#include "testing/spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Helpers that check what a run left behind, then mounts for faults. The checks return a text of
// defects, where empty means good, and a check that cannot be made returns text too. The mount
// helpers return a bool with the reason in a string. Call ownMountNamespace first and mount only
// if it succeeds; each TestMount method then records its directory in target, which the destructor
// unmounts.
const std::string logRule = "\xF9-" + std::string(70, '\xC4') + "-\xF9";

// True when |text| has a digit wherever |pattern| has a "9" and the
// pattern's character everywhere else.
bool fitsPattern(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

bool isLogLine(const std::string& line) {
  const std::string entry = "> 99-99-99 99:99:99 TOL116  ";
  // Only the 28-character prefix is matched; whatever follows it is accepted.
  if (line.size() >= entry.size() &&
      fitsPattern(line.substr(0, entry.size()), entry)) {
    return true;
  }
  for (const char* title : {"Activity", "Callers"}) {
    const std::string created =
        std::string("  TOLVEN ") + title + " Log Created on 99-99-99";
    if (fitsPattern(line, created)) return true;
  }
  return line.empty() || line == logRule;
}

}  // namespace

std::string logDefects(const std::string& content) {
  std::string defects;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    // The search is for the CR LF pair, so a lone LF stays inside the line and fails isLogLine.
    // "abc" without CR LF is reported and ends the scan, while "\r\n" alone gives an empty line,
    // which is accepted.
    if (end == std::string::npos) {
      defects += "a line without its line end: \"" + content.substr(start) +
                 "\"\n";
      break;
    }
    const std::string line = content.substr(start, end - start);
    if (!isLogLine(line)) defects += "not a log line: \"" + line + "\"\n";
    start = end + 2;
  }
  return defects;
}

bool processGroupGone(pid_t group) {
  // Signal 0 delivers nothing and only asks whether the group exists. EPERM means it does, so only
  // ESRCH counts as gone. A dead member that has not been waited for still counts, so reap the
  // door first.
  return kill(-group, 0) != 0 && errno == ESRCH;
}

std::string terminalModeDefects(int fd) {
  termios now;
  if (tcgetattr(fd, &now) != 0) return std::string("tcgetattr: ") + strerror(errno);
  PtyPair pty;
  if (!openPtyPair(pty, false)) return "no pty to compare with";
  termios fresh;
  const bool read = tcgetattr(pty.slave, &fresh) == 0;
  close(pty.slave);
  close(pty.master);
  if (!read) return "no pty to compare with";

  std::string defects;
  if (now.c_lflag != fresh.c_lflag) defects += "local flags differ; ";
  if (now.c_iflag != fresh.c_iflag) defects += "input flags differ; ";
  if (now.c_oflag != fresh.c_oflag) defects += "output flags differ; ";
  if (now.c_cflag != fresh.c_cflag) defects += "control flags differ; ";
  // The array is compared whole, so a difference in any slot counts, named or not.
  if (std::memcmp(now.c_cc, fresh.c_cc, sizeof now.c_cc) != 0) {
    defects += "control characters differ; ";
  }
  return defects;
}

bool ownMountNamespace(std::string& why) {
  // The outcome is kept for the life of the process: later calls repeat the first answer and its
  // reason without trying again.
  static int state = 0;  // 0 not tried, 1 done, -1 refused
  static std::string reason;
  if (state == 0) {
    if (geteuid() != 0) {
      reason = "needs root to mount a file system";
    } else if (unshare(CLONE_NEWNS) != 0) {
      // A new namespace starts with copies of the mounts, and shared ones still pass mounts on to
      // the original. Making everything below "/" private stops that, so it must come before any
      // test mount.
      reason = std::string("cannot make a mount namespace: ") + strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason = std::string("cannot make the mounts private: ") + strerror(errno);
    }
    state = reason.empty() ? 1 : -1;
  }
  why = reason;
  return state == 1;
}

TestMount::~TestMount() {
  // MNT_DETACH also takes away a mount that is busy or has others on it, such as the checkout
  // bound back below a tmpfs; a plain unmount would fail with EBUSY.
  if (!target.empty()) umount2(target.c_str(), MNT_DETACH);
}

bool coverKeepingCheckout(const std::string& directory,
                          const std::function<bool(std::string&)>& cover,
                          std::string& why) {
  std::string build = TOLVEN_DOOR;
  build.erase(build.rfind('/'));
  // Strictly below: a path is not below itself, and "/tmp2/x" is not below "/tmp" because the
  // character after the prefix is '2'. "/" already ends in the separator, hence its own case.
  const auto below = [](const std::string& path, const std::string& above) {
    return path.size() > above.size() && path.compare(0, above.size(), above) == 0 &&
           (above == "/" || path[above.size()] == '/');
  };
  // Opened before the mount hides them; the build usually lies in the
  // checkout, and then binding the checkout keeps both.
  std::vector<std::pair<std::string, int>> kept;
  for (const std::string& place : {std::string(TOLVEN_SOURCE_DIR), build}) {
    if (!below(place, directory)) continue;
    if (!kept.empty() && below(place, kept.front().first)) continue;
    kept.emplace_back(place, open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  bool done = cover(why);
  for (const auto& [place, descriptor] : kept) {
    if (done) {
      std::error_code ignored;
      // The cover may lack the mount point, for example a new tmpfs. An error here is ignored
      // because the bind below then fails and reports it.
      std::filesystem::create_directories(place, ignored);
      // The path now leads into the cover, but the descriptor still refers to the hidden
      // directory, and its /proc link can serve as the mount source.
      const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
      if (descriptor < 0 ||
          mount(source.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        why = "cannot keep " + place + " in sight below " + directory + ": " +
              strerror(errno);
        // Ends further binding, while the loop goes on to close the remaining descriptors. What
        // was covered stays mounted; the caller has to undo it.
        done = false;
      }
    }
    if (descriptor >= 0) close(descriptor);
  }
  return done;
}

bool TestMount::tmpfs(const std::string& directory, int kilobytes,
                      std::string& why) {
  // The result is ignored since the directory may exist already; parents are not made.
  mkdir(directory.c_str(), 0755);
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  const bool mounted = coverKeepingCheckout(
      directory,
      [&](std::string& failure) {
        if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0) {
          // Set as soon as the tmpfs is up, so the destructor removes it even if binding the
          // checkout back fails afterwards.
          target = directory;
          return true;
        }
        failure = std::string("cannot mount a tmpfs: ") + strerror(errno);
        return false;
      },
      why);
  return mounted;
}

bool TestMount::readOnly(const std::string& directory, std::string& why) {
  // Two steps are needed: the kernel ignores MS_RDONLY on the first bind, and only a remount
  // applies it.
  if (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    why = std::string("cannot bind-mount: ") + strerror(errno);
    return false;
  }
  // Recorded before the remount, so a failure there still leaves the bind to the destructor.
  target = directory;
  if (mount(nullptr, directory.c_str(), nullptr,
            MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    why = std::string("cannot make the mount read-only: ") + strerror(errno);
    return false;
  }
  return true;
}

bool TestMount::overlay(const std::string& directory, const std::string& upper,
                        const std::string& work, std::string& why) {
  const std::string options =
      "lowerdir=" + directory + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", directory.c_str(), "overlay", 0, options.c_str()) != 0) {
    why = "cannot lay an overlay over " + directory + ": " + strerror(errno);
    return false;
  }
  target = directory;
  return true;
}

bool TestMount::bind(const std::string& source, const std::string& target,
                     std::string& why) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why = "cannot bind " + source + " over " + target + ": " + strerror(errno);
    return false;
  }
  // The parameter hides the member of the same name, hence this->.
  this->target = target;
  return true;
}

void fillFileSystem(const std::string& directory) {
  const std::string path = directory + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::vector<char> block(65536, 'f');
  // A full or short write ends the inner loop, and the size is halved from 65536 down to 1, so the
  // last gaps are filled too. O_APPEND puts each piece at the end of the file.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
}

std::string recordDifference(const std::string& actual,
                             const std::string& expected) {
  if (actual.size() != expected.size()) {
    return std::to_string(actual.size()) + " bytes where " +
           std::to_string(expected.size()) + " were meant";
  }
  // Sizes are equal here. Offsets count from 0 and only the first difference is told: "ABCD"
  // against "ABXD" differs from byte 2 on.
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return "differs from byte " + std::to_string(i) + " on";
    }
  }
  return "";
}
