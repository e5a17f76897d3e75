// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp
// (CidHook.WordsAfterTheTtyAreNeverOptions,
// CidHook.TakesTheLineAndNumberFromMgettysEnvironment).
#include "cid/hook_arguments.h"

#include <cstddef>

#include "cid/cid_config.h"
#include "platform/system.h"

namespace {

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Reads the options in front of the tty into |request|; |next| is left at
// the first word that is not one (the tty), or after "--". False when the
// request is settled already (help or a usage error).
bool readOptions(const std::vector<std::string>& arguments, std::size_t& next,
                 HookRequest& request, bool& fromEnvironment) {
  for (next = 0; next < arguments.size(); ++next) {
    const std::string& word = arguments[next];
    if (word == "--") {
      ++next;
      return true;
    }
    if (word.empty() || word.front() != '-') return true;
    if (word == "--help" || word == "-h") {
      request.action = HookRequest::Action::help;
      return false;
    } else if (word.rfind("--config=", 0) == 0) {
      request.configFile = word.substr(9);
    } else if (word == "--from-env") {
      fromEnvironment = true;
    } else {
      request.action = HookRequest::Action::usageError;
      request.problem = "unknown option " + quoted(word);
      return false;
    }
  }
  return true;
}

}  // namespace

HookRequest parseHookArguments(const std::vector<std::string>& arguments) {
  HookRequest request;
  std::string value;
  if (environmentValue("TOLVEN_CID_CONFIG", value) && !value.empty()) {
    request.configFile = value;
  }
  // Options come only before the tty: mgetty passes the caller ID, the
  // caller's name and the numbers as the network sent them, and none of
  // them may ever be read as an option.
  bool fromEnvironment = false;
  std::size_t next = 0;
  if (!readOptions(arguments, next, request, fromEnvironment)) return request;
  const std::vector<std::string> positional(arguments.begin() + next,
                                            arguments.end());
  if (request.configFile.empty()) {
    request.action = HookRequest::Action::usageError;
    request.problem = "--config names no file";
    return request;
  }
  if (fromEnvironment) {
    if (!positional.empty()) {
      request.action = HookRequest::Action::usageError;
      request.problem = "--from-env takes no other arguments";
      return request;
    }
    if (!environmentValue("DEVICE", request.tty) || request.tty.empty()) {
      request.action = HookRequest::Action::usageError;
      request.problem = "--from-env: DEVICE is not set";
      return request;
    }
    if (!environmentValue("CALLER_ID", request.callerId)) {
      request.callerId = "none";
    }
  } else if (positional.size() < 2 || positional.size() > 5) {
    request.action = HookRequest::Action::usageError;
    request.problem = "expected TTY CALLERID [NAME DISTRING CALLED]";
    return request;
  } else {
    request.tty = positional[0];
    request.callerId = positional[1];
  }
  request.tty = std::string(ttyNameOf(request.tty));
  return request;
}

std::string hookHelpText() {
  return "Usage: tolven-cid [--config=FILE] [--] TTY CALLERID [NAME DISTRING "
         "CALLED]\n"
         "       tolven-cid [--config=FILE] --from-env\n"
         "Writes the caller-ID file of the node on modem line TTY, as\n"
         "mgetty's cnd-program, so that the door verifies this call's number.\n"
         "\n"
         "  --config=FILE  the configuration (default " +
         std::string(defaultCidConfig) +
         ",\n"
         "                 or the file TOLVEN_CID_CONFIG names)\n"
         "  --from-env     take the line and the number from mgetty's DEVICE\n"
         "                 and CALLER_ID variables\n"
         "  --help         this text\n"
         "Options come before TTY; the words from TTY on are data, whatever\n"
         "they hold.\n"
         "\n"
         "Configuration, one line per modem line:\n"
         "  TTY DOOR-CONFIG-FILE [reject-bad-numbers] [reject-withheld]\n"
         "  ttyS0 /home/bbs/node1/TOLVE1.CFG reject-bad-numbers\n"
         "\n"
         "Exit status: 1 when the call is refused at the ring, else 0.\n"
         "See tolven-cid(1).\n";
}
