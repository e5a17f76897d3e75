// SPDX-License-Identifier: MIT
#pragma once

// tolven-cid's command line: the options before the tty, then the words
// mgetty passes (tty, caller ID, name, distinctive ring, called number),
// which are data whatever they hold. Tested end to end in
// tests/cid_hook_test.cpp.

#include <string>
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
