// SPDX-License-Identifier: MIT
// tolven-cid's readers of outside input: its configuration file of any
// content, and any caller ID as mgetty passes it. Checks that every line the
// reader keeps is whole (a tty, an absolute path) and its tty's only line and that every caller-ID
// value becomes a line that the door reads back as that same value, of the
// kind the value says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cid/caller_line.h"
#include "cid/cid_config.h"
#include "verifier/caller_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> problems;
  const std::vector<CidLine> lines = parseCidConfig(input, "cid.conf", problems);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const CidLine& line = lines[i];
    if (line.tty.empty() || line.doorConfigFile.empty() ||
        line.doorConfigFile.front() != '/' || line.lineNumber < 1 ||
        (i > 0 && line.lineNumber <= lines[i - 1].lineNumber)) {
      std::abort();
    }
    // One line per tty.
    for (std::size_t j = 0; j < i; ++j) {
      if (lines[j].tty == line.tty) std::abort();
    }
  }
  for (const std::string& problem : problems) {
    for (char c : problem) {
      if (static_cast<unsigned char>(c) < 32) std::abort();
    }
  }

  // The first line of the input is the caller ID.
  const std::string_view callerId = input.substr(0, input.find('\n'));
  const std::string value = callerIdFileValue(callerId);
  const std::string line = callerIdFileLine(value, 12, 21, 14, 3);
  const std::string firstLine = line.substr(0, line.size() - 2);
  if (callerIdValue(firstLine) != value) std::abort();
  const CallerIdKind kind = classifyCallerId(value);
  if (value == "P" ? kind != CallerIdKind::privateNumber
                   : kind == CallerIdKind::privateNumber) {
    std::abort();
  }
  if (value == "O" && kind != CallerIdKind::noNumber) std::abort();
  return 0;
}
