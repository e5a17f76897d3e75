// SPDX-License-Identifier: MIT
// --connect=[HOST:]PORT: the door connects to the door port a BBS listens
// on for it (ENiGMA½'s socket doors), on this machine unless the sysop
// names another host.

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/input_wait.h"
#include "platform/launch_options.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

// Long enough for a BBS on a loaded machine to accept, short enough that a
// port nobody answers on does not hold the node.
constexpr int connectDeadlineMs = 10000;

LinkOpenFailure failure;

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits |target| into host and port: "PORT" (the host empty: this
// machine), "HOST:PORT" or "[IPV6]:PORT". False when it is none of them or
// the port is not 1-65535.
bool splitTarget(std::string_view target, std::string& host,
                 std::string& port) {
  std::string_view portText = target;
  host.clear();
  if (!target.empty() && target.front() == '[') {
    const std::size_t close = target.find("]:");
    if (close == std::string_view::npos || close == 1) return false;
    host = std::string(target.substr(1, close - 1));
    portText = target.substr(close + 2);
  } else if (const std::size_t colon = target.rfind(':');
             colon != std::string_view::npos) {
    host = std::string(target.substr(0, colon));
    portText = target.substr(colon + 1);
    if (host.empty() || host.find(':') != std::string::npos) return false;
  }
  if (!allDigits(portText) || portText.size() > 5) return false;
  int number = 0;
  for (char c : portText) number = number * 10 + (c - '0');
  if (number < 1 || number > 65535) return false;
  port = std::to_string(number);
  return true;
}

// Connects |fd| to |address| within what is left until |deadlineMs|. 0, or
// the error that stopped it (ETIMEDOUT at the deadline, EINTR on a hang-up
// or termination signal).
int connectBefore(int fd, const addrinfo& address, int64_t deadlineMs) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (hangUpSignal != 0 || terminateSignal != 0) return EINTR;
    const int64_t left = deadlineMs - monotonicMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd done = {fd, POLLOUT, 0};
    const int ready = poll(&done, 1, left < 500 ? int(left) : 500);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0) break;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

void fail(const std::string& reason) {
  failure.code = ExitCode::connectFailed;
  failure.reason = reason;
}

void failToConnect(const std::string& target, const std::string& why) {
  fail("cannot connect to the BBS's door port, " + target + ": " + why);
}

}  // namespace

int connectToDoorPort() {
  failure = LinkOpenFailure{};
  const std::string& target = launchOptions.connectTarget;
  std::string host;
  std::string port;
  if (!splitTarget(target, host, port)) {
    fail("--connect=" + target + " is not [HOST:]PORT with a port of 1-65535");
    return -1;
  }
  const std::string shown =
      host.empty() ? "port " + port + " on this machine" : target;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // Without a host getaddrinfo gives the loopback addresses.
  const int lookup =
      getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints,
                  &found);
  if (lookup != 0) {
    failToConnect(shown, gai_strerror(lookup));
    return -1;
  }
  const int64_t deadlineMs = monotonicMs() + connectDeadlineMs;
  int error = EADDRNOTAVAIL;
  int fd = -1;
  for (addrinfo* address = found; address != nullptr && fd < 0;
       address = address->ai_next) {
    fd = socket(address->ai_family,
                address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = connectBefore(fd, *address, deadlineMs);
    if (error != 0) {
      close(fd);
      fd = -1;
      if (error == EINTR || error == ETIMEDOUT) break;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    failToConnect(shown, error == ETIMEDOUT ? "no answer within 10 seconds"
                                            : std::strerror(error));
    return -1;
  }
  // Keys go out as they are typed.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

LinkOpenFailure linkOpenFailure() { return failure; }
