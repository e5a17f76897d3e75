// SPDX-License-Identifier: MIT
// The real clock: time of day, date and waits.

#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/devices.h"
#include "platform/input_wait.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "platform/sysop_peers.h"

namespace {

struct tm localNow() {
  time_t now = time(nullptr);
  struct tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

void readTime(int& hour, int& minute, int& second) {
  struct tm parts = localNow();
  hour = parts.tm_hour;
  minute = parts.tm_min;
  // A leap second reads as the last ordinary one.
  second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
}

void readDate(int& year, int& month, int& day) {
  struct tm parts = localNow();
  year = parts.tm_year + 1900;
  month = parts.tm_mon + 1;
  day = parts.tm_mday;
}

void waitMs(int ms) {
  flushPoint();
  if (ms <= 0) return;
  struct timespec remaining;
  remaining.tv_sec = ms / 1000;
  remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal cuts the sleep short; only a terminate signal ends the wait.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    endOnTerminateSignal();
  }
  endOnTerminateSignal();
}

void idleWait(int maxMs) {
  flushPoint();
  struct pollfd watched[2 + 8];
  nfds_t count = 0;
  for (int fd : {devices.link.pollFd(), devices.console.pollFd()}) {
    if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
  }
  // The sysops attached over a socket, when the door listens.
  if (const SysopPeers* peers = sysopPeers()) {
    count += nfds_t(peers->pollFds(watched + count, 8));
  }
  // An interrupted poll returns early like arriving input: the key wait
  // looks at the carrier and the keys again either way.
  poll(watched, count, maxMs < 0 ? 0 : maxMs);
  endOnTerminateSignal();
}

}  // namespace

int64_t monotonicMs() {
  struct timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const ClockDevice posixClock = {readTime, readDate, waitMs, idleWait,
                                monotonicMs};
