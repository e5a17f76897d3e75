// SPDX-License-Identifier: MIT
#pragma once

// The sysop's commands on the caller-ID book: `tolven --book=PATH --show`,
// `--show=NAME` and `--forget=NAME`.

#include <string>
#include <vector>

/// The exit codes of the book commands.
enum class BookCommandExit : int {
  done = 0,
  /// --forget named no user of the book.
  noSuchUser = 1,
  /// --show or --forget without --book=PATH.
  usage = 2,
  /// The book cannot be used: the door's own code for it.
  bookFailed = 12,
};

/// True when |arguments| (the words after the program name) ask for --show
/// or --forget.
bool bookCommandAsked(const std::vector<std::string>& arguments);

/// Runs the book command of |arguments|: what it prints for the sysop goes
/// to |out| (UTF-8), its complaints to |err|. The exit code.
BookCommandExit runBookCommand(const std::vector<std::string>& arguments,
                               std::string& out, std::string& err);
