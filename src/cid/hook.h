// SPDX-License-Identifier: MIT
#pragma once

// tolven-cid: run by mgetty for every incoming call, before it answers, as
// its cnd-program, or from a BBS start script with mgetty's environment. It
// writes the caller-ID file of the node on that modem line and may refuse
// the call at the ring.

#include <string>
#include <string_view>
#include <vector>

/// Where the configuration is unless --config or TOLVEN_CID_CONFIG names
/// another file.
inline constexpr const char* defaultCidConfig = "/etc/tolven/cid.conf";

/// What one run is asked to do.
struct HookRequest {
  enum class Action { run, help, usageError } action = Action::run;
  std::string configFile = defaultCidConfig;
  /// The modem line, without "/dev/".
  std::string tty;
  /// The caller ID as mgetty gives it: digits, "P", "O", "none" or empty.
  std::string callerId;
  /// What is wrong with the command line (usageError).
  std::string problem;
};

/// Reads the command line (the words after the program name) and, for
/// --from-env and the configuration file, the environment: CALLER_ID,
/// DEVICE, TOLVEN_CID_CONFIG.
HookRequest parseHookArguments(const std::vector<std::string>& arguments);

/// The text of --help.
std::string hookHelpText();

/// Runs one request and returns the exit code: 1 when the call is refused
/// at the ring, 0 otherwise, failures included, so that a broken hook never
/// keeps mgetty from answering. Every failure goes to standard error and the
/// system log with the file (and line) it concerns.
int runHook(const HookRequest& request);
