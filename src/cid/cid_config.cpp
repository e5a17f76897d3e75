// SPDX-License-Identifier: MIT
#include "cid/cid_config.h"

#include <cstddef>

namespace {

// Turns the companion's configuration text into CidLine entries and finds the entry of a tty.
// parseCidConfig takes the text line by line, has wordsOf split each into words, and skips a line
// at the first check it fails, adding a problem. ttyNameOf gives names one form both when a line
// is kept and when lineForTty searches. A carriage return counts as a blank, so CR LF files read
// the same.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The blank-separated words of |line|, up to a "#".
std::vector<std::string_view> wordsOf(std::string_view line) {
  // A "#" inside a word starts a comment too: "/bbs/a#b" is read as "/bbs/a".
  const std::size_t comment = line.find('#');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !isBlank(line[end])) ++end;
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

std::string_view ttyNameOf(std::string_view device) {
  constexpr std::string_view dev = "/dev/";
  // Taken off once only, so "/dev//dev/ttyS3" becomes "/dev/ttyS3"; "/dev/" alone becomes empty,
  // which parseCidConfig refuses.
  if (device.substr(0, dev.size()) == dev) device.remove_prefix(dev.size());
  return device;
}

std::vector<CidLine> parseCidConfig(std::string_view text,
                                    std::string_view fileName,
                                    std::vector<std::string>& problems) {
  std::vector<CidLine> lines;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before empty lines are skipped, so that messages match the line numbers an editor
    // shows.
    ++number;

    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) continue;
    const std::string where =
        std::string(fileName) + ":" + std::to_string(number) + ": ";
    if (words.size() < 2) {
      problems.push_back(where + "no door configuration file after the tty");
      continue;
    }
    CidLine entry;
    entry.tty = ttyNameOf(words[0]);
    if (entry.tty.empty()) {
      problems.push_back(where + "the first word names no tty");
      continue;
    }
    entry.doorConfigFile = words[1];
    entry.lineNumber = number;
    // front() needs a non-empty text, which wordsOf ensures by keeping no empty word.
    if (entry.doorConfigFile.front() != '/') {
      problems.push_back(where +
                         "the door configuration file is not an absolute path");
      continue;
    }
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (words[i] == "reject-bad-numbers") {
        entry.rejectBadNumbers = true;
      } else if (words[i] == "reject-withheld") {
        entry.rejectWithheld = true;
      } else {
        // Words count from 1 with the tty as the first, so index 2 is reported as word 3.
        problems.push_back(where + "word " + std::to_string(i + 1) +
                           " is not known");
      }
    }
    // The names compare as kept: entry.tty is already without "/dev/".
    const CidLine* earlier = nullptr;
    for (const CidLine& kept : lines) {
      if (kept.tty == entry.tty) earlier = &kept;
    }
    if (earlier != nullptr) {
      problems.push_back(where + "the tty is already on line " +
                         std::to_string(earlier->lineNumber));
      continue;
    }
    lines.push_back(entry);
  }
  return lines;
}

const CidLine* lineForTty(const std::vector<CidLine>& lines,
                          std::string_view tty) {
  const std::string_view name = ttyNameOf(tty);
  for (const CidLine& line : lines) {
    // Points into the caller's vector, so it holds only while that vector is unchanged.
    if (line.tty == name) return &line;
  }
  return nullptr;
}
