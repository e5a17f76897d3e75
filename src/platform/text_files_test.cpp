// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/record_file.h"
#include "platform/text_files.h"
#include "testing/node_fixture.h"

namespace {

// A file size limit just past the end lets a write through only in part,
// as a disk that fills up does. 0, or the DOS error.
int appendUnderSizeLimit(int fd, std::string_view bytes, rlim_t limit) {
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

// What each open makes of a name: a log is only the regular file itself,
// an input any regular file, a link followed; nothing else is opened.
TEST(HostOpen, OnlyRegularFilesAreOpenedAndALogNeverThroughALink) {
  TempDirectory directory;
  const auto at = [&](const char* name) { return directory.path + "/" + name; };
  writeFile(at("plain"), "x");
  ASSERT_EQ(symlink(at("plain").c_str(), at("link").c_str()), 0);
  mkfifo(at("fifo").c_str(), 0644);
  ASSERT_EQ(symlink(at("fifo").c_str(), at("fifolink").c_str()), 0);
  mkdir(at("dir").c_str(), 0755);
  struct Case {
    const char* name;
    bool exists;
    bool read;
    bool append;
  };
  const Case cases[] = {
      {"plain", true, true, true},
      {"link", true, true, false},
      {"fifo", false, false, false},
      {"fifolink", false, false, false},
      {"dir", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostFileExists(at(c.name)), c.exists) << c.name;
    int fd = -1;
    EXPECT_EQ(hostOpenRead(at(c.name), fd), c.read) << c.name;
    if (fd >= 0) close(fd);
    EXPECT_EQ(hostOpenAppend(at(c.name), fd), c.append) << c.name;
    if (fd >= 0) close(fd);
  }
}

// A lock held by another open of the file makes the open fail at once (the
// caller's retries wait), and the file opens once it is let go.
TEST(HostOpen, ALockHeldElsewhereIsNeverWaitedFor) {
  TempDirectory directory;
  const std::string log = directory.path + "/ACTIVITY.LOG";
  const std::string record = directory.path + "/EXITINFO.BBS";
  writeFile(log, "");
  writeFile(record, std::string(10, 'r'));

  const int logHolder = open(log.c_str(), O_RDWR);
  ASSERT_EQ(flock(logHolder, LOCK_SH), 0);
  int fd = -1;
  EXPECT_FALSE(hostOpenAppend(log, fd));
  close(logHolder);
  EXPECT_TRUE(hostOpenAppend(log, fd));
  close(fd);

  const int recordHolder = open(record.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(recordHolder, F_OFD_SETLK, &lock), 0);
  HostRecord held;
  int error = 0;
  EXPECT_EQ(hostOpenRecord(record, held, error), RecordOpen::busy);
  close(recordHolder);
  EXPECT_EQ(hostOpenRecord(record, held, error), RecordOpen::opened);
  hostCloseRecord(held);
}

}  // namespace
