// SPDX-License-Identifier: MIT
// DOS path texts found on a Linux file system.

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char foldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

std::string joinPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The entry of |directory| whose name matches |name| but for the case of
// a-z; of several, the first in byte order, so the choice never depends on
// the order readdir happens to give. Empty when there is none.
std::string findIgnoringCase(const std::string& directory,
                             std::string_view name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string best;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (sameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
      best = std::string(candidate);
    }
  }
  closedir(dir);
  return best;
}

}  // namespace

std::string hostPath(std::string_view dosPath) {
  std::string_view rest = dosPath;
  bool fromRoot = false;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
    fromRoot = true;
  }
  if (!rest.empty() && isSeparator(rest.front())) fromRoot = true;

  std::string result = fromRoot ? "/" : "";
  // Once a component is missing, nothing below it can exist: later
  // components keep their names without looking.
  bool lookUp = true;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) i++;
    std::size_t end = i;
    while (end < rest.size() && !isSeparator(rest[end])) end++;
    if (end == i) break;
    std::string_view component = rest.substr(i, end - i);
    i = end;

    std::string name(component);
    if (lookUp && component != "." && component != "..") {
      struct stat info;
      if (lstat(joinPath(result, component).c_str(), &info) != 0) {
        std::string match = findIgnoringCase(result, component);
        if (match.empty()) {
          lookUp = false;
        } else {
          name = match;
        }
      }
    }
    result = joinPath(result, name);
  }
  return result;
}
