// SPDX-License-Identifier: MIT
// Screen files shown with showAnsiFile: what the caller receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/screen_file.h"
#include "door/session.h"
#include "platform/fake_platform.h"
#include "testing/node_fixture.h"
#include "testing/session_fixture.h"
#include "testing/vterm_screen.h"

namespace {

// Checks which bytes of a screen file reach the caller: how the name is completed, how a missing
// file is reported, and where the picture ends. The tables state their expected text directly,
// while the corpus test works it out with a separate parser, expectedParts, and lets matchesParts
// accept colour sequences where pipe codes stood. Paging is off throughout, so no prompt mixes
// with the output. The session is restarted for each table entry and corpus file, which keeps the
// output of one from counting towards the next.
class ScreenFile : public testing::Test {
 protected:
  void SetUp() override { startTestSession(false); }
  TempDirectory dir;
};

struct NameCase {
  const char* name;    // as passed, inside the scratch directory
  const char* opened;  // the text shown, or the name looked for
};

// A dot anywhere in the path counts, even in a directory name, so "art.d/PIC" is opened as it
// stands. The scratch directory's own path must therefore hold no dot, or the first case would not
// get its extension.
TEST_F(ScreenFile, NameGetsTheExtensionOnlyWithoutAnyDot) {
  dir.write("CIDNOTOK.ANS", "with extension");
  dir.write("CIDNOTOK", "without extension");
  dir.write("NOTE.TXT", "text file");
  // The files marked "wrong" are decoys: they are shown only if the extension is added to a name
  // that already has a dot.
  dir.write("NOTE.TXT.ANS", "wrong");
  dir.write("art.d/PIC", "dotted directory");
  dir.write("art.d/PIC.ANS", "wrong");
  const NameCase cases[] = {
      {"CIDNOTOK", "with extension"},
      {"NOTE.TXT", "text file"},
      {"art.d/PIC", "dotted directory"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    startTestSession(false);
    showAnsiFile(dir.path + "/" + c.name, false);
    EXPECT_EQ(fake.line.sent, c.opened);
  }
}

TEST_F(ScreenFile, MissingFileIsNamedInANotice) {
  // The notice gives the name after completion, so "NOCID" is reported with ".ANS" while
  // "GONE.TXT" stays unchanged.
  const NameCase cases[] = {{"NOCID", "NOCID.ANS"}, {"GONE.TXT", "GONE.TXT"}};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    startTestSession(false);
    showAnsiFile(dir.path + "/" + c.name, false);
    EXPECT_EQ(visibleText(fake.line.sent),
              "Unable to find \"" + dir.path + "/" + c.opened +
                  "\"!  Please inform SysOp.<CR><LF>");
  }
}

TEST_F(ScreenFile, FileOfSeveralBlocksIsShownByteForByte) {
  // Pipe codes that name the colours in force change nothing and send
  // nothing, so the caller must receive the file less the codes and NULs.
  std::string bytes;
  // With reads of 4096 bytes, 12500 bytes make three full blocks and a last one of 212.
  for (int i = 0; i < 12500; i++) {
    bytes += i % 71 == 70 ? '\n' : static_cast<char>('A' + i % 26);
  }
  // The bar and the "0" are the last two bytes of the first block, and the "7" is the first byte
  // of the second.
  bytes.replace(4094, 3, "|07");  // across the first block's end
  bytes.replace(8191, 3, "|b0");  // across the second's
  // One NUL sits right before the second code, and the next one is the last byte of the third
  // block.
  bytes[8190] = '\0';
  bytes[12287] = '\0';
  std::string expected = bytes;
  // Erased from the back to the front, so the offsets still to be used stay valid. What remains is
  // 12500 - 3 - 1 - 3 - 1 = 12492 bytes.
  expected.erase(8191, 3);
  expected.erase(8190, 1);
  expected.erase(4094, 3);
  expected.erase(std::remove(expected.begin(), expected.end(), '\0'),
                 expected.end());

  showAnsiFile(dir.write("BIG.ANS", bytes), false);
  EXPECT_EQ(fake.line.sent.size(), expected.size());
  // Compared as a plain condition, so a failure does not print two texts of 12 KB.
  EXPECT_TRUE(fake.line.sent == expected);
}

// A trailing metadata record as ANSI editors write it: 128 bytes with
// binary fields that would move the cursor if shown.
std::string sauceRecord(int comments) {
  std::string record = "SAUCE00";
  record += "Title\r\n\b";
  record.resize(128, '\x01');
  // The comment line count is a single byte at offset 104; 255 is stored as 0xFF and must be read
  // back unsigned.
  record[104] = static_cast<char>(comments);
  return record;
}

std::string commentBlock(int lines) {
  return "COMNT" + std::string(64 * lines, 'c');
}

struct EndCase {
  const char* name;
  // A string with its own length, since a record without comments holds a NUL at offset 104 that
  // would cut a C string short.
  std::string bytes;
  std::string shown;
};

TEST_F(ScreenFile, DisplayEndsAtTheEndOfFileMark) {
  // The text has 215 bytes, so a record would have to start at offset 87. That is still among the
  // "x", and the marker text at offset 100 counts as picture.
  const std::string longText = std::string(100, 'x') + "SAUCE00 is text" +
                               std::string(100, 'y');
  std::string longPicture;
  // 700 lines of 23 bytes make 16100. With the 16325-byte comment block and the 128-byte record
  // the file has 32553 bytes; the reading loop holds back 16455, so it shows 16098 and stops two
  // bytes short of the picture's end.
  for (int i = 0; i < 700; i++) longPicture += "a line of the picture\r\n";
  // A pipe code counts only when all three bytes lie before the end. In "AB|1" with a record
  // behind it, the bar sees "1" and then a NUL, so it is sent as text; in "AB|07X" the code is
  // complete and "ABX" remains.
  const EndCase cases[] = {
      {"long picture, largest comment block and record",
       longPicture + commentBlock(255) + sauceRecord(255), longPicture},
      {"long picture, mark in a later block",
       longPicture + "|1\x1a" + commentBlock(1) + sauceRecord(1),
       longPicture + "|1"},
      {"mark and record", "PIC\r\n\x1a" + sauceRecord(0), "PIC\r\n"},
      {"mark, comments and record",
       "PIC\x1a" + commentBlock(1) + sauceRecord(1), "PIC"},
      {"comments and record without mark",
       "PIC" + commentBlock(2) + sauceRecord(2), "PIC"},
      {"record without mark", "PIC" + sauceRecord(0), "PIC"},
      {"record claims comments that are not there",
       std::string(300, 'p') + sauceRecord(3), std::string(300, 'p')},
      {"record alone", sauceRecord(0), ""},
      {"mark in the middle", "AB\x1a" "CD", "AB"},
      {"mark first", "\x1a" "CD", ""},
      {"record text inside the picture", longText, longText},
      {"short file starting like a record", "SAUCE00 short", "SAUCE00 short"},
      {"pipe code right before the mark", "AB|14\x1a", "AB"},
      {"pipe code cut by the mark", "AB|1\x1a" "4CD", "AB|1"},
      {"pipe code cut by the record", "AB|1" + sauceRecord(0), "AB|1"},
      {"pipe code and one more byte", "AB|07X", "ABX"},
      {"pipe code cut by the end", "AB|0", "AB|0"},
      {"bar last", "AB|", "AB|"},
      {"one byte", "Z", "Z"},
      {"NUL bytes", std::string("A\0B\0", 4), "AB"},
      {"empty", "", ""},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    startTestSession(false);
    showAnsiFile(dir.write("END.ANS", c.bytes), false);
    EXPECT_EQ(visibleText(fake.line.sent), visibleText(c.shown));
  }
}

// What the caller must receive of a screen file, worked out here on its
// own: the bytes before the first byte 26, or before a trailing record and
// its comment block, less NUL bytes and pipe codes. Each pipe code may add
// colour sequences in its place; they are the pieces between the parts.
std::vector<std::string> expectedParts(const std::string& file) {
  // Without a mark, find returns npos and the whole file is taken. Equal sizes below therefore
  // mean that no mark was found, and only then is a record looked for.
  std::string picture = file.substr(0, file.find('\x1a'));
  if (picture.size() == file.size() && file.size() >= 128 &&
      file.compare(file.size() - 128, 7, "SAUCE00") == 0) {
    std::size_t end = file.size() - 128;
    const std::size_t comments = static_cast<uint8_t>(file[end + 104]);
    const std::size_t block = 5 + 64 * comments;
    // The size test comes first because the subtraction is unsigned and would wrap when the
    // claimed block is larger than what precedes the record.
    if (comments > 0 && end >= block &&
        file.compare(end - block, 5, "COMNT") == 0) {
      end -= block;
    }
    picture.resize(end);
  }
  // There is one part more than there are codes, and parts may be empty: "AB|07X" gives "AB" and
  // "X", and two adjacent codes leave an empty part between them.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < picture.size(); i++) {
    const char c = picture[i];
    if (c == '|' && i + 2 < picture.size()) {
      const char selector = picture[i + 1], digit = picture[i + 2];
      // Accepted are 00 to 19, 20 to 23, and B0 to B7 with either case of the letter. Anything
      // else stays in the text, bar included.
      const bool isCode =
          digit >= '0' && digit <= '9' &&
          (selector == '0' || selector == '1' ||
           (selector == '2' && digit <= '3') ||
           ((selector == 'B' || selector == 'b') && digit <= '7'));
      if (isCode) {
        parts.emplace_back();
        // Together with the loop's own step this passes over the three bytes of the code.
        i += 2;
        continue;
      }
    }
    if (c != '\0') parts.back() += c;
  }
  return parts;
}

// True when |sent| is the parts in order with nothing but colour sequences
// (ESC "[" digits and ";" then "m") between them.
bool matchesParts(const std::string& sent,
                  const std::vector<std::string>& parts, std::size_t part = 0,
                  std::size_t at = 0) {
  if (sent.compare(at, parts[part].size(), parts[part]) != 0) return false;
  at += parts[part].size();
  if (part + 1 == parts.size()) return at == sent.size();
  for (;;) {
    // The next part is tried before another sequence is skipped, because a part may be empty or
    // may itself begin with a colour sequence from the picture. Skipping greedily could swallow
    // the picture's own bytes.
    if (matchesParts(sent, parts, part + 1, at)) return true;
    if (sent.compare(at, 2, "\x1b[") != 0) return false;
    const std::size_t m = sent.find_first_not_of("0123456789;", at + 2);
    if (m == std::string::npos || sent[m] != 'm') return false;
    at = m + 1;
  }
}

TEST(ScreenFileCorpus, EveryPictureReachesTheCallerUpToItsMark) {
  const std::filesystem::path folder =
      std::filesystem::path(TOLVEN_CORPUS_DIR) / "ans";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    GTEST_SKIP() << "no ANSI corpus at " << folder;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    // toupper needs a value in the range of unsigned char; a plain char above 127 may be negative.
    // Folding the case also picks up files ending in ".ans".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (extension == ".ANS") files.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting gives repeated runs the same order.
  std::sort(files.begin(), files.end());
  // An absent folder skips the test, but a folder without a single picture fails it.
  ASSERT_FALSE(files.empty());

  std::size_t fileBytes = 0, shownBytes = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    startTestSession(false);
    showAnsiFile(path.string(), false);
    EXPECT_TRUE(matchesParts(fake.line.sent, expectedParts(file)));
    fileBytes += file.size();
    shownBytes += fake.line.sent.size();
  }
  std::printf("[ corpus   ] %zu screen files, %zu bytes, %zu sent to the "
              "caller\n",
              files.size(), fileBytes, shownBytes);
}

}  // namespace
