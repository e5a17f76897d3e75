// SPDX-License-Identifier: MIT
#pragma once

// Checks of what a run of the built door leaves behind, for the fault and
// load tests: whole log lines, no process left, the sysop's terminal mode;
// and the mounts those tests put the node's files on.

#include <sys/types.h>

#include <functional>
#include <string>

/// What is wrong with a log's text: a line without its CR LF, or a line
/// that is neither part of the log's header nor a whole dated entry. Empty
/// when every line is whole.
std::string logDefects(const std::string& content);

/// Where the record file |actual| differs from |expected| ("differs from
/// byte N on", or a size that is not the one meant); empty when they are the
/// same.
std::string recordDifference(const std::string& actual,
                             const std::string& expected);

/// True when no process of |group| (the door's own process group) is left.
bool processGroupGone(pid_t group);

/// What a terminal's mode must be back to: the local flags, input and
/// output flags and control characters of a new pty, compared with the
/// mode of the pty slave |fd|. Empty when they are alike.
std::string terminalModeDefects(int fd);

/// Gives the process a mount namespace of its own, once, so that the mounts
/// of the tests go away with it and never reach the machine. False, with
/// the reason in |why|, when the process may not mount (not root, or no
/// right to make namespaces). Call before any thread is started.
bool ownMountNamespace(std::string& why);

/// A mount over a directory of a test, taken away again with the record.
/// Runs |cover|, which mounts something over the machine's |directory|, and
/// then binds the checkout and the build back in place where they lie below
/// it (a clone under /tmp or /home), so that the test still reaches its
/// programs and sources. Returns false, with |why|, when |cover| or a bind
/// fails.
bool coverKeepingCheckout(const std::string& directory,
                          const std::function<bool(std::string&)>& cover,
                          std::string& why);

struct TestMount {
  TestMount() = default;
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount();
  /// Mounts a tmpfs of |kilobytes| on |directory|, which is made first.
  bool tmpfs(const std::string& directory, int kilobytes, std::string& why);
  /// Makes |directory| read-only in place (a read-only bind mount of
  /// itself), which stops root too.
  bool readOnly(const std::string& directory, std::string& why);
  /// Lays |upper| over the existing directory |directory| (an overlay with
  /// |work| as its work directory, on the same file system as |upper|):
  /// |directory| shows its own entries and |upper|'s, and every change lands
  /// in |upper|.
  bool overlay(const std::string& directory, const std::string& upper,
               const std::string& work, std::string& why);
  /// Binds |source| (a file or a device) over the existing |target|.
  bool bind(const std::string& source, const std::string& target,
            std::string& why);

  std::string target;
};

/// Fills the file system of |directory| with a file there until not one
/// byte more fits.
void fillFileSystem(const std::string& directory);
