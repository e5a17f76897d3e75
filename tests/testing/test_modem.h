// SPDX-License-Identifier: MIT
#pragma once

// A Hayes modem played on the master of a pty pair, for tests that run
// mgetty on the slave: "OK" to every AT command, "CONNECT 33600" to ATA,
// RING with or without a caller-ID block when the test rings. After CONNECT
// the test is the caller: it reads what the door sends and types keys.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TestModem {
  TestModem() = default;
  TestModem(const TestModem&) = delete;
  TestModem& operator=(const TestModem&) = delete;
  ~TestModem();

  /// Opens the pty pair. False with the reason in |why|.
  bool open(std::string& why);

  /// Rings once, then sends the caller-ID block (DATE, TIME, NMBR =
  /// |number|, NAME = |name|) unless |number| is none, then rings again.
  void ring(const std::optional<std::string>& number,
            const std::string& name = "JOHN SMITH");

  /// Types |keys| as the caller.
  void type(std::string_view keys);

  /// Reads and answers for at most |timeoutMs| until |done| is true; checks
  /// it after every read and at least every 50 ms. True when it became true.
  bool serveUntil(const std::function<bool()>& done, int timeoutMs);

  /// The bytes received since the last CONNECT: what the caller saw.
  std::string callerReceived() const;

  int master = -1;
  /// The test keeps the slave open, so the pty stays whole while mgetty
  /// opens and closes it.
  int slave = -1;
  std::string slaveName;
  /// The AT commands received, in order.
  std::vector<std::string> commands;
  /// Every byte received.
  std::string received;
  std::size_t connectedAt = std::string::npos;

 private:
  void send(std::string_view bytes);
  void answer(std::string_view bytes);
  std::string line_;
};

/// A child process in a session of its own, killed with its group and
/// reaped when the record goes away.
struct ChildProcess {
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
  /// Starts |program| with |arguments|, |env| added to the test's
  /// environment, standard input from /dev/null and standard output and
  /// error appended to |outputFile|.
  bool start(const std::string& program,
             const std::vector<std::string>& arguments,
             const std::vector<std::string>& env,
             const std::string& outputFile);
  /// True once it ended (reaped without waiting); exitCode then holds its
  /// code, or 128 + the signal.
  bool ended();

  pid_t pid = -1;
  int exitCode = -1;
};
