// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/program.h"
#include "testing/program_state.h"

namespace fs = std::filesystem;

namespace {

// Local messages go to standard error, where EXPECT_EXIT can see them; each
// is followed by the number of pauses made so far.
void writeToStandardError(std::string_view text) {
  // The precision argument prints exactly text.size() characters, since a string_view need not end
  // in a zero byte. The exit tests match the pause count after the text, so a change to this
  // format breaks their patterns.
  std::fprintf(stderr, "%.*s[%zu pauses]\n", static_cast<int>(text.size()),
               text.data(), fake.clock.waits.size());
}

// Reads in binary mode so that line ends and byte 26 are compared exactly as stored. A file that
// cannot be opened gives an empty string, not a failure.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The unnamed stream is destroyed at the end of the statement, so the content is flushed and the
// file closed before the code under test opens it. An existing file is emptied first.
void writeAll(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Gives each test a directory of its own and reset program state, so that tests can reuse file
// names and count pauses and directory entries from zero.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramState();
    setLocalWriter(writeToStandardError);
    std::random_device random;
    dir = (fs::temp_directory_path() /
           ("tolven-files-" + std::to_string(random()))).string();
    fs::create_directories(dir);
  }
  void TearDown() override {
    setLocalWriter(nullptr);
    fs::remove_all(dir);
  }

  // Joins the name as given, without touching its case. Tests write a file in small letters and
  // open it in capitals to exercise the lookup that ignores case.
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Every line of |content| read with |maxLength| until atEndOfFile.
  std::vector<std::string> readLines(const std::string& content,
                                     std::size_t maxLength = 255) {
    writeAll(path("lines.txt"), content);
    TextFile file;
    openForReading(file, path("LINES.TXT"));
    std::vector<std::string> lines;
    std::string line;
    // The limit of 10 ends the loop even if atEndOfFile never turns true; the texts used here give
    // at most four lines.
    while (!atEndOfFile(file) && lines.size() < 10) {
      readLine(file, line, maxLength);
      lines.push_back(line);
    }
    // Past the end every read gives an empty line.
    line = "not read";
    // The text put into the line beforehand shows that a read past the end empties it and does not
    // merely leave it alone.
    readLine(file, line, maxLength);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(atEndOfFile(file));
    closeFile(file);
    return lines;
  }

  std::string dir;
};

using Lines = std::vector<std::string>;

// Replaces the head of the record |dosPath| as a run writes it back: opened
// and locked, then replaced.
void rewriteRecord(const std::string& dosPath, const uint8_t* bytes,
                   std::size_t size) {
  // Runs the whole sequence in one call, so that EXPECT_EXIT can check the exit whichever of the
  // steps causes it.
  RecordFile file;
  openRecord(file, dosPath, true);
  replaceRecord(file, bytes, size);
  closeRecord(file);
}

TEST_F(Files, FileExistsForRegularFilesAndLinksToThem) {
  writeAll(path("plain.txt"), "x");
  writeAll(path(".hidden"), "x");
  writeAll(path("readonly.txt"), "x");
  // Replaces all permission bits, leaving no write permission: a file counts as existing even when
  // it may only be read.
  fs::permissions(path("readonly.txt"), fs::perms::owner_read);
  fs::create_directory(path("sub"));
  EXPECT_TRUE(fileExists(path("plain.txt")));
  EXPECT_TRUE(fileExists(path("PLAIN.TXT")));
  EXPECT_TRUE(fileExists(path(".hidden")));
  EXPECT_TRUE(fileExists(path("readonly.txt")));
  EXPECT_FALSE(fileExists(path("sub")));
  // Links are judged by what they lead to: the one to a regular file counts, the one to a
  // directory does not.
  fs::create_symlink(path("plain.txt"), path("link.txt"));
  fs::create_directory_symlink(path("sub"), path("sublink"));
  EXPECT_TRUE(fileExists(path("link.txt")));
  EXPECT_FALSE(fileExists(path("sublink")));
  EXPECT_FALSE(fileExists(path("missing.txt")));
  EXPECT_FALSE(fileExists(path("missing/plain.txt")));
  EXPECT_FALSE(fileExists(""));
}

TEST_F(Files, LinesEndAtCrCrLfOrLf) {
  EXPECT_EQ(readLines("one\r\ntwo\rthree\nfour"),
            (Lines{"one", "two", "three", "four"}));
  // LF ends "a", and the CR after it is an end of its own, giving an empty line. The next CR ends
  // "b", and the last CR LF pair is a single end after another empty line. Only CR followed by LF
  // is a pair, not LF followed by CR.
  EXPECT_EQ(readLines("a\n\rb\r\r\n"), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(readLines("\r\n"), (Lines{""}));
  EXPECT_EQ(readLines(""), (Lines{}));
}

TEST_F(Files, Byte26EndsTheFile) {
  // The literal is split because a hexadecimal escape would take the following "b" as one more
  // digit. A mark straight after a line end gives no extra empty line, whereas in the next check
  // it ends a line that has already begun.
  EXPECT_EQ(readLines("a\r\n\x1a" "b\r\n"), (Lines{"a"}));
  EXPECT_EQ(readLines("ab\x1a" "cd\r\nef"), (Lines{"ab"}));
  EXPECT_EQ(readLines("\x1a"), (Lines{}));
}

TEST_F(Files, LongLinesAreCutAndTheirRestSkipped) {
  // With a limit of 3, "abcdefgh" gives "abc", and "defgh" is dropped up to the line end instead
  // of coming back as the next line.
  EXPECT_EQ(readLines("abcdefgh\r\nxy\r\nlmnop", 3),
            (Lines{"abc", "xy", "lmn"}));
  // A line end that straddles the read-ahead does not make an extra line.
  std::string longLine(4095, 'a');
  // After 4095 letters the CR is byte 4096 and the LF byte 4097. The limit of 5000 is above the
  // line's length, so the cut for long lines plays no part.
  EXPECT_EQ(readLines(longLine + "\r\nb", 5000), (Lines{longLine, "b"}));
}

// However big a file is, a reader reads its first inputFileLimit bytes: a
// line running past the limit ends there, and nothing after it is read.
TEST_F(Files, NothingIsReadPastTheInputLimit) {
  writeAll(path("huge.lst"), "first\r\n");
  // Growing the file fills it with zero bytes up to two short of the limit. The appended "ab" then
  // takes the last two bytes that may be read, and "beyond" starts just past them.
  fs::resize_file(path("huge.lst"), inputFileLimit - 2);
  std::ofstream(path("huge.lst"), std::ios::binary | std::ios::app)
      << "ab" << "beyond\r\n";
  TextFile text;
  openForReading(text, path("HUGE.LST"));
  std::string line;
  readLine(text, line);
  EXPECT_EQ(line, "first");
  readLine(text, line, inputFileLimit);
  // "first" and its CR LF took 7 bytes, so the rest of the allowed input forms one line of
  // inputFileLimit - 7 characters.
  EXPECT_EQ(line.size(), inputFileLimit - 7);
  EXPECT_EQ(line.substr(line.size() - 2), "ab");
  EXPECT_TRUE(atEndOfFile(text));
  closeFile(text);

  BinaryFile binary;
  ASSERT_TRUE(openBinary(binary, path("HUGE.LST")));
  std::vector<uint8_t> block(1 << 20);
  std::size_t total = 0;
  // Adds up the counts until a read gives 0 or less, so reads shorter than the block are handled
  // too.
  for (long count; (count = readBinary(binary, block.data(), block.size())) > 0;) {
    total += std::size_t(count);
  }
  closeBinary(binary);
  EXPECT_EQ(total, inputFileLimit);
}

TEST_F(Files, OpenPausesOnceAfterASuccessfulTry) {
  writeAll(path("a.txt"), "x");
  TextFile file;
  openForReading(file, path("a.txt"));
  closeFile(file);
  EXPECT_EQ(fake.clock.waits, std::vector<int>{1});
}

// Another program holds the log's lock for two seconds: the open waits it
// out and goes on without a word.
TEST_F(Files, OpenWaitsOutALockHeldElsewhere) {
  static std::string target;
  // The callback below captures nothing, so it can reach this descriptor only because it is
  // static.
  static int holder = -1;
  target = path("held.log");
  writeAll(target, "");
  holder = open(target.c_str(), O_RDWR);
  // A flock lock belongs to the open file description, not to the process. This separate open
  // therefore conflicts with the one made by openForAppending, although both happen in the same
  // process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  fake.onWait = [] {
    // Closing the only descriptor of that description releases the lock.
    if (fake.clock.nowMs == 2000) close(holder);
  };
  TextFile file;
  openForAppending(file, target);
  closeFile(file);
  // 2000 pauses of 1 ms pass before the lock is released, and the successful open adds its usual
  // single pause.
  EXPECT_EQ(fake.clock.waits.size(), 2001u);
}

TEST_F(Files, OpenGivesUpOnALockHeldThrough5001Tries) {
  const std::string target = path("held.log");
  writeAll(target, "");
  const int holder = open(target.c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  TextFile file;
  // The pauses lie between the tries, so 5001 tries make 5000 pauses and the last failure is
  // reported without another. The run ends with exit code 0, unlike the failures that carry a DOS
  // error number.
  EXPECT_EXIT(openForAppending(file, target), ::testing::ExitedWithCode(0),
              "Error accessing file!\r\n\\[5000 pauses\\]");
  close(holder);
}

// Nothing but a lock is waited for: a file that is gone, or a log that is
// no regular file, ends the run at once, named, with its DOS error.
TEST_F(Files, ALastingFailureEndsAtOnceNamingTheFile) {
  fs::create_directory(path("LOG.DIR"));
  TextFile file;
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test and the
  // parent's file stays unopened for the next check. The expected text is a regular expression,
  // hence the escaped brackets.
  EXPECT_EXIT(openForReading(file, path("missing.txt")),
              ::testing::ExitedWithCode(2),
              "cannot read " + path("missing.txt") +
                  ": no such file \\(in " + dir + ": a directory, owner .*"
                  "\\[0 pauses\\]\n"
                  "Runtime error 2\r\n\\[0 pauses\\]");
  EXPECT_EXIT(openForAppending(file, path("LOG.DIR")),
              ::testing::ExitedWithCode(5),
              "cannot write to " + path("LOG.DIR") +
                  ": not a regular file \\(a directory, owner .*\\[0 pauses");
}

TEST_F(Files, AppendCutsAtAnEndMarkInTheLast128Bytes) {
  struct Case {
    std::string before;
    std::string after;
    std::string ownStart;  // only a file that begins so is cut
  };
  // The mark is the second of 202 bytes, while the last 128 start at offset 74. It is therefore
  // treated as ordinary text, and the new line goes at the very end.
  const std::string early = "x\x1a" + std::string(200, 'y');
  // The cut falls at the first of two marks and drops everything behind it. No line end is added,
  // so "old" becomes "oldnew". An empty ownStart sets no condition; in the last case the file does
  // not begin with "> log", so its mark stays and the text is appended after it.
  const Case cases[] = {
      {"old\r\n\x1a", "old\r\nnew\r\n", ""},
      {"old\x1a\x1a" "junk", "oldnew\r\n", ""},
      {early, early + "new\r\n", ""},
      {"", "new\r\n", ""},
      {"> log\r\nold\x1a", "> log\r\noldnew\r\n", "> log\r\n"},
      {"a file of its own\x1a", "a file of its own\x1anew\r\n", "> log\r\n"},
  };
  for (const Case& c : cases) {
    writeAll(path("log.txt"), c.before);
    TextFile file;
    openForAppending(file, path("LOG.TXT"), c.ownStart);
    appendText(file, "new\r\n");
    closeFile(file);
    EXPECT_EQ(readAll(path("log.txt")), c.after);
  }
}

TEST_F(Files, CreateNewFileIsTrueOnlyForTheCreator) {
  EXPECT_TRUE(createNewFile(path("NEW.LOG")));
  // The same name in small letters finds the file just made, so case alone does not make a new
  // file.
  EXPECT_FALSE(createNewFile(path("new.log")));
  EXPECT_TRUE(fs::exists(path("NEW.LOG")));
  EXPECT_EQ(fs::file_size(path("NEW.LOG")), 0u);
}

TEST_F(Files, CreateNewFileAppearsWithItsContentAndLeavesNoTemporary) {
  EXPECT_TRUE(createNewFile(path("HEAD.LOG"), "header\r\n"));
  EXPECT_FALSE(createNewFile(path("HEAD.LOG"), "second\r\n"));
  EXPECT_EQ(readAll(path("HEAD.LOG")), "header\r\n");
  // Counts whatever is in the directory, so a temporary file left by either call, the successful
  // or the refused one, would raise the number above 1.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    entries++;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, BinaryReadsGiveRawBytes) {
  writeAll(path("screen.ans"), std::string("a\r\x1a\nb", 5));
  BinaryFile file;
  ASSERT_TRUE(openBinary(file, path("SCREEN.ANS")));
  uint8_t buffer[16];
  // CR, LF and byte 26 come through as data, unlike in a TextFile, where byte 26 would end the
  // input after one line.
  EXPECT_EQ(readBinary(file, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5),
            std::string("a\r\x1a\nb", 5));
  EXPECT_EQ(readBinary(file, buffer, sizeof buffer), 0);
  closeBinary(file);
  EXPECT_FALSE(openBinary(file, path("missing.ans")));
}

TEST_F(Files, UnguardedFailuresEndWithTheDosErrorNumber) {
  // Five bytes are fewer than the ten asked for, so reading this record ends with error 100. A
  // missing file gives 2; a missing directory, or a regular file standing where a directory should
  // be, gives 3.
  writeAll(path("short.bbs"), "12345");
  uint8_t buffer[10];
  EXPECT_EXIT(readRecord(path("missing.bbs"), buffer, 10),
              ::testing::ExitedWithCode(2), "Runtime error 2\r\n");
  EXPECT_EXIT(readRecord(path("nodir/missing.bbs"), buffer, 10),
              ::testing::ExitedWithCode(3), "Runtime error 3\r\n");
  EXPECT_EXIT(readRecord(path("short.bbs/x"), buffer, 10),
              ::testing::ExitedWithCode(3), "Runtime error 3\r\n");
  EXPECT_EXIT(readRecord(path("short.bbs"), buffer, 10),
              ::testing::ExitedWithCode(100), "Runtime error 100\r\n");
  EXPECT_EXIT(rewriteRecord(path("nodir/missing.bbs"), buffer, 10),
              ::testing::ExitedWithCode(3), "Runtime error 3\r\n");
  EXPECT_EXIT(createNewFile(path("nodir/NEW.LOG")),
              ::testing::ExitedWithCode(3), "Runtime error 3\r\n");
}

TEST_F(Files, ReplaceRecordKeepsTheTailAndTheMode) {
  writeAll(path("exitinfo.bbs"), "0123456789");
  // Group read without any access for others is a recognisable mode, so a replacement that took
  // default permissions would show up in the comparison below.
  fs::permissions(path("exitinfo.bbs"),
                  fs::perms::owner_read | fs::perms::owner_write |
                      fs::perms::group_read);
  const uint8_t head[] = {'A', 'B', 'C', 'D'};
  rewriteRecord(path("EXITINFO.BBS"), head, 4);
  // Only the first four of ten bytes are replaced; "456789" must survive.
  EXPECT_EQ(readAll(path("exitinfo.bbs")), "ABCD456789");
  EXPECT_EQ(fs::status(path("exitinfo.bbs")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write |
                fs::perms::group_read);
  uint8_t back[4];
  readRecord(path("EXITINFO.BBS"), back, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), "ABCD");

  // A file shorter than the record grows to it.
  writeAll(path("exitinfo.bbs"), "01");
  rewriteRecord(path("EXITINFO.BBS"), head, 4);
  EXPECT_EQ(readAll(path("exitinfo.bbs")), "ABCD");
  // A record removed since it was read is created anew.
  fs::remove(path("exitinfo.bbs"));
  rewriteRecord(path("EXITINFO.BBS"), head, 4);
  EXPECT_EQ(readAll(path("EXITINFO.BBS")), "ABCD");
  // The new record must be writable by its owner, because readRecord refuses one that cannot be
  // written back.
  EXPECT_NE(fs::status(path("EXITINFO.BBS")).permissions() &
                fs::perms::owner_write,
            fs::perms::none);
  // Nothing but the record is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Files, ReplaceRecordThroughALinkReplacesItsTarget) {
  fs::create_directory(path("bbs"));
  writeAll(path("bbs/exitinfo.bbs"), "0123");
  // A relative link target is resolved from the directory holding the link, so it is given without
  // path().
  fs::create_symlink("bbs/exitinfo.bbs", path("EXITINFO.BBS"));
  const uint8_t head[] = {'A', 'B'};
  rewriteRecord(path("EXITINFO.BBS"), head, 2);
  // Putting a new file in the link's own place would turn it into a regular file and leave the
  // target with its old content.
  EXPECT_TRUE(fs::is_symlink(path("EXITINFO.BBS")));
  EXPECT_EQ(readAll(path("bbs/exitinfo.bbs")), "AB23");
}

TEST_F(Files, ReadRecordRefusesARecordItMayNotWriteBack) {
  writeAll(path("exitinfo.bbs"), "0123456789");
  fs::permissions(path("exitinfo.bbs"), fs::perms::owner_read |
                                            fs::perms::group_read |
                                            fs::perms::others_read);
  // Opening for appending leaves the content alone. It succeeds for a user such as root, whom the
  // permission bits do not stop, and then the refusal cannot be provoked.
  if (std::ofstream(path("exitinfo.bbs"), std::ios::app)) {
    GTEST_SKIP() << "this user may write a read-only file";
  }
  uint8_t buffer[10];
  // The mode lets everyone read, so error 5 can come only from the missing write permission.
  EXPECT_EXIT(readRecord(path("EXITINFO.BBS"), buffer, 10),
              ::testing::ExitedWithCode(5), "Runtime error 5\r\n");
}

class FullDisk : public Files {
 protected:
  void SetUp() override {
    // The directory must exist first, because the mount point is created inside it.
    Files::SetUp();
    mountPoint = path("small");
    fs::create_directory(mountPoint);
    std::string command = "mount -t tmpfs -o size=64k tmpfs '" + mountPoint +
                          "' 2>/dev/null";
    // Mounting needs privileges; a failure is only remembered here, and the test then skips
    // itself.
    mounted = std::system(command.c_str()) == 0;
  }
  void TearDown() override {
    // Unmounting comes before the base class removes the directory, since a mount point in use
    // cannot be deleted.
    if (mounted) {
      std::string command = "umount '" + mountPoint + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    Files::TearDown();
  }

  std::string mountPoint;
  bool mounted = false;
};

TEST_F(FullDisk, ReplaceRecordLeavesTheOldFileWhole) {
  if (!mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string record = mountPoint + "/exitinfo.bbs";
  const std::string old(2363, 'o');
  writeAll(record, old);
  // Fill the rest of the file system.
  {
    std::ofstream filler(mountPoint + "/filler", std::ios::binary);
    std::string block(1024, 'f');
    // Flushing after each block makes a full disk show at once; otherwise the data could wait in
    // the stream's buffer. The loop ends at the first failed write or flush.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  std::vector<uint8_t> fresh(2363, 'n');
  // The replacement fails for want of space with error 101, and it must do so before the old
  // record is changed.
  EXPECT_EXIT(rewriteRecord(record, fresh.data(), fresh.size()),
              ::testing::ExitedWithCode(101), "Runtime error 101\r\n");
  EXPECT_EQ(readAll(record), old);
  // The two entries are the record and the filler, so the failed attempt has left no partial file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint),
                          fs::directory_iterator()),
            2);
}

}  // namespace
