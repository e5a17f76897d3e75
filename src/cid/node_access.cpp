// SPDX-License-Identifier: MIT
// Tested in tests/cid_hook_test.cpp
// (CidHook.RootReadsOnlyAConfigurationRootAlonePutThere,
// CidHook.NeverBecomesAnotherUserThroughTheNodesPath,
// CidHook.RefusesConfigurationsItMustNotTrust).
#include "cid/node_access.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cid/hook_report.h"
#include "platform/system.h"

namespace {

// A larger configuration is not what it should be.
constexpr std::size_t maxConfigBytes = 1 << 20;

void splitPath(const std::string& path, std::string& directory,
               std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// True when only root can change what the directory |facts| describes
// holds: it belongs to root and nobody else may write it, or its sticky bit
// keeps others from renaming or removing what is not theirs.
bool onlyRootChanges(const FileFacts& facts) {
  return facts.owner == 0 &&
         ((facts.mode & 022) == 0 || (facts.mode & 01000) != 0);
}

// Opens the directory of |path|, setting |name| to the file's name in it:
// as root one component at a time from the root without following links,
// with |way| the directories passed; else as the path is written. -1 after
// reporting the failure with |where|.
int openDirectoryOf(const std::string& path, const std::string& where,
                    std::string& name, std::vector<PathStep>& way) {
  std::string directory, why;
  splitPath(path, directory, name);
  way.clear();
  const int fd = runningAsRoot()
                     ? openDirectoryWithoutLinks(directory, way, why)
                     : openDirectory(directory, why);
  if (fd < 0) hookFail(where + ": " + why);
  return fd;
}

// Why root must not read the configuration file |facts| reached by |way|,
// or empty: it says which user the hook becomes, so only root may have put
// it there, or put a link to another file in its place.
std::string cidConfigDistrust(const std::vector<PathStep>& way,
                              const FileFacts& facts) {
  for (const PathStep& step : way) {
    if (!onlyRootChanges(step.facts)) {
      return "its directory " + step.path +
             " must belong to root and be writable by root alone";
    }
  }
  if (facts.owner != 0 || (facts.mode & 022) != 0) {
    return "must belong to root and be writable by root alone";
  }
  if (facts.links != 1) return "has other names (hard links): refused";
  return "";
}

}  // namespace

bool readCidConfig(const std::string& path, std::string& text) {
  if (runningAsRoot() && (path.empty() || path.front() != '/')) {
    hookFail(path + ": run as root, the configuration is named by an absolute "
                "path");
    return false;
  }
  std::string name, why;
  std::vector<PathStep> way;
  const int directoryFd = openDirectoryOf(path, path, name, way);
  if (directoryFd < 0) return false;
  FileFacts facts;
  const int fd =
      openInDirectory(directoryFd, name, !runningAsRoot(), facts, why);
  closeDescriptor(directoryFd);
  if (fd < 0) {
    hookFail(path + ": " + why);
    return false;
  }
  if (!facts.regular) {
    closeDescriptor(fd);
    hookFail(path + ": not a regular file");
    return false;
  }
  if (runningAsRoot()) why = cidConfigDistrust(way, facts);
  if (!why.empty()) {
    closeDescriptor(fd);
    hookFail(path + ": " + why);
    return false;
  }
  if (!readAndClose(fd, text, maxConfigBytes, why)) {
    hookFail(path + ": " + why);
    return false;
  }
  return true;
}

namespace {

// Why root must not take the owner of the door configuration file |facts|,
// reached by |way|, for the node's user, or empty. Every directory on the
// way belongs to that user or is root's alone, so that nobody else can have
// put the file, or a link to another user's node, where the path leads.
std::string nodeDistrust(const std::vector<PathStep>& way,
                         const FileFacts& facts) {
  for (const PathStep& step : way) {
    if (step.facts.owner != facts.owner && !onlyRootChanges(step.facts)) {
      return "the directory " + step.path +
             " on its way belongs to another user, or root's group or "
             "others may write it";
    }
  }
  if (facts.links != 1) return "has other names (hard links): refused";
  return "";
}

// Gives up root for good for the owner of the door configuration file
// |facts| reached by |way|. Empty when done, else why it must not be.
std::string becomeOwner(const std::vector<PathStep>& way,
                        const FileFacts& facts) {
  std::string user, why;
  uint32_t group = 0;
  if (facts.owner == 0) {
    return "belongs to root; the node's files are written only as the user "
           "who owns it";
  }
  if (!lookUpUser(facts.owner, user, group)) {
    return "belongs to user id " + std::to_string(facts.owner) +
           ", who is not in the user database";
  }
  why = nodeDistrust(way, facts);
  if (why.empty() && !becomeUser(facts.owner, group, user, why)) {
    why = "cannot become " + user + ": " + why;
  }
  return why;
}

}  // namespace

bool enterNode(const CidLine& line, const std::string& cidConfig,
               std::string& bytes) {
  const std::string& path = line.doorConfigFile;
  const std::string where =
      path + " (" + cidConfig + ":" + std::to_string(line.lineNumber) + ")";
  std::string name, why;
  std::vector<PathStep> way;
  const int directoryFd = openDirectoryOf(path, where, name, way);
  if (directoryFd < 0) return false;
  // The owner that counts is the owner of the file actually opened: a link
  // put in its place is refused, not followed to someone else's file.
  FileFacts facts;
  const int fd = openInDirectory(directoryFd, name, false, facts, why);
  if (fd < 0 || !facts.regular) {
    if (fd >= 0) why = "not a regular file";
    closeDescriptor(fd);
    closeDescriptor(directoryFd);
    hookFail(where + ": " + why);
    return false;
  }

  if (runningAsRoot()) {
    why = becomeOwner(way, facts);
    if (!why.empty()) {
      closeDescriptor(fd);
      closeDescriptor(directoryFd);
      hookFail(where + ": " + why);
      return false;
    }
  }

  if (!readAndClose(fd, bytes, maxConfigBytes, why)) {
    closeDescriptor(directoryFd);
    hookFail(where + ": " + why);
    return false;
  }
  if (!enterDirectory(directoryFd, why)) {
    hookFail(where + ": " + why);
    return false;
  }
  return true;
}
