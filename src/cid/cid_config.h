// SPDX-License-Identifier: MIT
#pragma once

// The companion's configuration (/etc/tolven/cid.conf): one line per modem
// line, the tty name, the path of that node's door configuration file and
// optional words. "#" starts a comment.

#include <string>
#include <string_view>
#include <vector>

/// One modem line of the configuration.
struct CidLine {
  /// The tty name without "/dev/" (ttyS0).
  std::string tty;
  /// The absolute path of the node's door configuration file.
  std::string doorConfigFile;
  /// reject-bad-numbers: refuse a call whose number NUMBERS.BAD holds.
  bool rejectBadNumbers = false;
  /// reject-withheld: refuse a call whose number is withheld.
  bool rejectWithheld = false;
  /// Where the line stands in its file, counted from 1.
  int lineNumber = 0;
};

/// The lines of the configuration text |text| read from |fileName|. Each
/// line it cannot use, and each word it does not know, adds a message
/// "FILE:LINE: what" to |problems|, which names words by their place and
/// never quotes the line: the file may be one that was never meant to be
/// shown. A line with an unknown word is still used without it. A tty named
/// twice keeps its first line.
std::vector<CidLine> parseCidConfig(std::string_view text,
                                    std::string_view fileName,
                                    std::vector<std::string>& problems);

/// |device| without a leading "/dev/".
std::string_view ttyNameOf(std::string_view device);

/// The line for |tty| (with or without "/dev/"), or nullptr.
const CidLine* lineForTty(const std::vector<CidLine>& lines,
                          std::string_view tty);

