// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "door/session.h"
#include "link/caller_link.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/program_state.h"

namespace {

// Stays empty until the directory has been made and entered; the exit handler that deletes this
// tree is registered only after it is set.
std::string scratchDirectory;

// A nonzero result from remove stops the nftw walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// The fuzzer ends with exit() when its time is up.
void removeScratchDirectory() {
  if (chdir("/") == 0) {
    // FTW_DEPTH visits contents before their directory, which remove can delete only when empty;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(scratchDirectory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
}

void enterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") +
                        "/tolven-fuzz-XXXXXX";
  // mkdtemp replaces the X's within pattern itself, so chdir and scratchDirectory get the real
  // name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  entered = true;
  scratchDirectory = pattern;
  std::atexit(removeScratchDirectory);
}

}  // namespace

void startFuzzSession(bool localMode) {
  enterScratchDirectory();
  // Reset and defaults come before the assignments below, which adjust that fresh state.
  resetProgramState();
  setDoorDefaults();
  doorSession.node.shortName = "TOLVE";
  doorSession.node.nodeNumber = 1;
  doorSession.status.statusLineEnabled = false;
  doorSession.line.localMode = localMode;
  doorSession.time.timeLimitMinutes = 600;
  doorSession.time.start = {fake.clock.startHour, fake.clock.startMinute,
                            fake.clock.startSecond};
  // Must follow the setting of time.start, which it copies into lastActivity.
  rewindClock();
  if (!localMode) {
    linkOpen(1);
    doorSession.line.comPort = 1;
    doorSession.line.linkActive = true;
  }
}

void rewindClock() {
  fake.clock.nowMs = 0;
  doorSession.time.lastActivity = doorSession.time.start;
}

void putFile(const char* name, std::string_view bytes) {
  enterScratchDirectory();
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A short write aborts too, so no target runs on a truncated file.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) !=
                    static_cast<ssize_t>(bytes.size())) {
    std::perror(name);
    std::abort();
  }
  close(fd);
}

std::string getFile(const char* name) {
  enterScratchDirectory();
  std::string content;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return content;
  char buffer[65536];
  // A file of 100000 bytes takes reads of 65536, 34464 and 0, the last ending the loop.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

void removeFile(const char* name) { unlink(name); }

void queueLocalKeys(char key, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    fake.keyboard.keys.push_back(static_cast<uint8_t>(key));
  }
}

std::string screenSnapshot() {
  const TextScreen& s = localScreen;
  // The explicit length keeps NUL bytes in screen memory from ending the text early.
  std::string snapshot(reinterpret_cast<const char*>(s.memory),
                       sizeof s.memory);
  for (int value : {s.windowLeft, s.windowTop, s.windowRight, s.windowBottom,
                    s.cursorX, s.cursorY, static_cast<int>(textAttr)}) {
    // The comma keeps neighbouring values apart: 1,12 and 11,2 would otherwise both read 112.
    snapshot += ',';
    snapshot += std::to_string(value);
  }
  return snapshot;
}

void propertyFailed(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  // abort skips atexit handlers, so the scratch directory is not removed on this path.
  std::abort();
}
