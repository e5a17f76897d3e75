// SPDX-License-Identifier: MIT
#include "platform/record_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/node_fixture.h"

namespace {

// The bytes after the head are copied hole by hole, and the new record is
// renamed only over the file that was opened: a name given to something
// else meanwhile stays as it is, and the write is refused with 5.
TEST(HostReplaceRecord, KeepsHolesAndReplacesOnlyTheFileItOpened) {
  TempDirectory directory;
  const std::string record = directory.path + "/EXITINFO.BBS";
  constexpr off_t size = off_t(64) << 20;
  writeFile(record, "head");
  {
    const int fd = open(record.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "middle", 6, size / 2), 6);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  HostRecord open;
  int error = 0;
  ASSERT_EQ(hostOpenRecord(record, open, error), RecordOpen::opened);
  ASSERT_TRUE(hostReplaceRecord(open, reinterpret_cast<const uint8_t*>("HEAD"),
                                4, error));
  hostCloseRecord(open);
  const std::string written = readFile(record);
  ASSERT_EQ(written.size(), std::size_t(size));
  EXPECT_EQ(written.substr(0, 4), "HEAD");
  EXPECT_EQ(written.substr(size / 2, 6), "middle");
  EXPECT_EQ(written.find_first_not_of('\0', 4), std::size_t(size / 2));
  struct stat info;
  ASSERT_EQ(stat(record.c_str(), &info), 0);
  EXPECT_LT(info.st_blocks * 512, 1 << 20) << "written dense";

  const std::string other = directory.path + "/other";
  writeFile(other, "someone else's");
  ASSERT_EQ(hostOpenRecord(record, open, error), RecordOpen::opened);
  std::filesystem::remove(record);
  ASSERT_EQ(symlink(other.c_str(), record.c_str()), 0);
  EXPECT_FALSE(hostReplaceRecord(
      open, reinterpret_cast<const uint8_t*>("GONE"), 4, error));
  EXPECT_EQ(error, 5);
  hostCloseRecord(open);
  EXPECT_EQ(readFile(other), "someone else's");
  EXPECT_TRUE(std::filesystem::is_symlink(record));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path),
                          std::filesystem::directory_iterator()),
            2);
}

}  // namespace
