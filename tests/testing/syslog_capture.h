// SPDX-License-Identifier: MIT
#pragma once

// The system log as the door writes it, caught by the test: a datagram
// socket of the test's own at /dev/log, on an overlay of /dev in the test's
// mount namespace, so that nothing of the machine's /dev changes.

#include <string>
#include <string_view>

#include "testing/node_fixture.h"

struct SyslogCapture {
  SyslogCapture() = default;
  SyslogCapture(const SyslogCapture&) = delete;
  SyslogCapture& operator=(const SyslogCapture&) = delete;
  /// Closes the socket and takes the overlay away again.
  ~SyslogCapture();

  /// Puts the socket in place. False, with the reason in |why|, when the
  /// process may not (not root, no mount namespace, no overlay file
  /// system). Call before any thread is started.
  bool start(std::string& why);

  /// Reads messages until one holds |text| or |timeoutMs| passed (the time
  /// only bounds the wait). True when one did.
  bool waitFor(std::string_view text, int timeoutMs);

  /// Every message received so far, each followed by a line end.
  std::string received;

 private:
  TempDirectory layers;
  int fd = -1;
  bool mounted = false;
};
