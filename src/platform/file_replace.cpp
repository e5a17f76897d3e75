// SPDX-License-Identifier: MIT
// The atomic replacement of a whole file: a temporary file beside it,
// renamed over it.
// Tested in tests/cid_hook_test.cpp (tolven-cid writes the caller-ID file with
// it).

#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/file_io.h"

namespace {

// The path a replacement is written to: a file reached through a symbolic
// link is replaced where the link points, so readers there see the new bytes
// and the link stays.
std::string resolvedForReplacing(std::string_view dosPath) {
  std::string path = hostPath(dosPath);
  if (char* target = realpath(path.c_str(), nullptr)) {
    path = target;
    std::free(target);
  }
  return path;
}

// Writes |content| to a temporary file beside |path|, gives it the owner
// (where the process may) and permissions of the file there, or a new
// file's permissions, flushes it and renames it over |path|. 0, or the DOS
// error with the temporary file removed.
int replaceWhole(const std::string& path, std::string_view content) {
  struct stat info{};
  const bool existed = stat(path.c_str(), &info) == 0;
  if (!existed) {
    if (errno != ENOENT) return openErrorOf(errno, path);
    const mode_t mask = umask(0);
    umask(mask);
    info.st_mode = 0666 & ~mask;
  }
  const std::string directory = directoryOf(path);
  std::string tempPath = directory + "/." + fileNameOf(path) + ".XXXXXX";
  int tempFd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (tempFd < 0) return dosErrorOf(errno, accessDenied);
  if (!existed) giveToDirectoryOwner(tempFd, directory);

  int error = pwriteFully(tempFd, reinterpret_cast<const uint8_t*>(content.data()),
                          content.size(), 0);
  error = finishTemporary(tempFd, info, existed, error);
  return renameIntoPlace(tempPath, path, error);
}

}  // namespace

bool hostReplaceFile(std::string_view dosPath, std::string_view content,
                     int& dosError) {
  dosError = replaceWhole(resolvedForReplacing(dosPath), content);
  return dosError == 0;
}
