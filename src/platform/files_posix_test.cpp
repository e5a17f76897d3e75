/*
 * Checks that hostAppend leaves only whole entries in a log. Each test writes a file in a
 * temporary directory, opens it with hostOpenAppend, appends under a lowered RLIMIT_FSIZE, closes
 * it and reads it back. The limit holds for the whole process, so the helper restores it before
 * anything else is written.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "platform/files.h"
#include "testing/node_fixture.h"

namespace {

// A file size limit just past the end lets a write through only in part,
// as a disk that fills up does. 0, or the DOS error.
int appendUnderSizeLimit(int fd, std::string_view bytes, rlim_t limit) {
  // With the signal ignored, a write at the limit fails with EFBIG instead of ending the process.
  void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  limited.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &limited);
  int error = 0;
  const bool written = hostAppend(
      fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  return written ? 0 : error;
}

TEST(HostAppend, AnEntryWrittenOnlyInPartIsTakenBack) {
  TempDirectory directory;
  const std::string path = directory.path + "/ACTIVITY.LOG";
  const std::string before = "> an entry that was whole\r\n";
  writeFile(path, before);
  int fd = -1;
  ASSERT_TRUE(hostOpenAppend(path, fd));
  // The file holds 27 bytes and the limit is 37, so 10 of the 31 bytes go in and are cut off
  // again.
  EXPECT_EQ(appendUnderSizeLimit(fd, "> an entry cut by a full disk\r\n",
                                 before.size() + 10),
            101);
  int closeError = 0;
  EXPECT_TRUE(hostClose(fd, closeError));
  EXPECT_EQ(readFile(path), before);
}

TEST(HostAppend, AnEntryThatFitsIsWrittenWhole) {
  TempDirectory directory;
  const std::string path = directory.path + "/ACTIVITY.LOG";
  writeFile(path, "> first\r\n");
  int fd = -1;
  ASSERT_TRUE(hostOpenAppend(path, fd));
  EXPECT_EQ(appendUnderSizeLimit(fd, "> second\r\n", 1 << 20), 0);
  int closeError = 0;
  EXPECT_TRUE(hostClose(fd, closeError));
  EXPECT_EQ(readFile(path), "> first\r\n> second\r\n");
}

}  // namespace
