// SPDX-License-Identifier: MIT
#pragma once

// A BBS node on disk for the verifier's tests: configuration, drop file,
// caller-ID file, user record, lists and screens in a temporary directory,
// laid out from a few parameters.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the record goes away. Its own name has no ".".
struct TempDirectory {
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  /// Writes |bytes| to |name| inside the directory, making the directories
  /// on its way; returns the file's path.
  std::string write(std::string_view name, std::string_view bytes) const;

  /// The directory, without a final slash.
  std::string path;
};

/// Makes |directory| the process's working directory until the record goes
/// away (in-process tests of code that looks in the current directory).
struct WorkingDirectory {
  explicit WorkingDirectory(const std::string& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  std::string previous;
};

void writeFile(const std::string& path, std::string_view bytes);
/// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);

/// The fields of a user record that the verifier reads.
struct UserRecord {
  std::string name = "John Smith";
  std::string handle = "Johnny";
  std::string location = "Springfield, IL";
  std::string dataPhone = "555-222-3333";
  std::string voicePhone = "555-123-4567";
  uint16_t security = 50;
  uint16_t callCount = 42;
};

/// Offsets of the user record's fields, for tests that check bytes.
namespace recordOffset {
constexpr std::size_t name = 241;
constexpr std::size_t location = 277;
constexpr std::size_t handle = 507;
constexpr std::size_t comment = 543;
constexpr std::size_t dataPhone = 628;
constexpr std::size_t voicePhone = 644;
constexpr std::size_t security = 691;
constexpr std::size_t callCount = 697;
}  // namespace recordOffset

/// 2363 bytes: a pattern that no field shares in every byte the verifier
/// does not use, and the fields of |record| at their offsets.
std::string userRecordImage(const UserRecord& record);

/// Writes a string field (length byte, characters) into |image|; bytes of
/// the field after the text keep what they held.
void putRecordString(std::string& image, std::size_t offset,
                     std::string_view text);
void putRecordWord(std::string& image, std::size_t offset, uint16_t value);

/// What a node directory holds. A list or file that is std::nullopt is left
/// out, so tests can take it away.
struct NodeSetup {
  int node = 1;
  /// Configuration lines 5-14 as written; the first four come from the
  /// fields below.
  std::string callerIdFile = "CALLERID.TXT";
  std::string logDirectory = ".\\";
  std::string userFileDirectory = ".\\";
  std::string checkedPhone = "VOICE";
  std::string phoneMask = "XXX-XXX-XXXX";
  std::string areaCode = "555";
  std::string restrictedLevel = "10";
  bool configFile = true;

  /// DOOR.SYS: COM1 at 38400 unless |remote| is false (then COM0, local).
  bool remote = true;
  std::string userName = "John Smith";
  /// The node number on DOOR.SYS line 4, which replaces the command line's;
  /// 0 for |node|.
  int dropFileNode = 0;
  /// DOOR.SYS line 19, the caller's minutes left.
  std::string minutesLeft = "60";

  /// The first line of the caller-ID file; nullopt for no file.
  std::optional<std::string> callerIdLine =
      std::string("DATE = 1221  TIME = 1403  NMBR = 5551234567");

  UserRecord record;
  /// The record file's bytes when set, in place of userRecordImage(record).
  std::optional<std::string> recordBytes;

  std::optional<std::string> vipList = std::string("Some Sysop\r\n");
  std::optional<std::string> badNames = std::string("KNOWN TROUBLE\r\n");
  std::optional<std::string> badNumbers = std::string("5550000000\r\n");

  /// Writes the five screens as one marked line each ("PRIVATE SCREEN" ...).
  bool screens = true;
};

/// The configuration file's text for |setup|, CR LF after each line.
std::string nodeConfigText(const NodeSetup& setup);

/// Writes the node of |setup| into |directory|: TOLVE<node>.CFG, DOOR.SYS,
/// the caller-ID file, EXITINFO.BBS, the lists and the screens. Paths of
/// |setup| that name other directories are written there, relative to
/// |directory| when they are relative.
void layOutNode(const std::string& directory, const NodeSetup& setup);

/// The marker line each screen file of layOutNode shows.
inline constexpr const char* privateScreenText = "PRIVATE SCREEN";
inline constexpr const char* noCallerIdScreenText = "NO CALLER ID SCREEN";
inline constexpr const char* mismatchScreenText = "NUMBER MISMATCH SCREEN";
inline constexpr const char* badNumberScreenText = "BAD NUMBER SCREEN";
inline constexpr const char* badNameScreenText = "BAD NAME SCREEN";

/// The lines of a text file written with CR LF line ends, without them.
std::vector<std::string> fileLines(const std::string& content);

/// The entry texts of a log: each line that starts with "> ", from column 29
/// on. The header and empty lines are left out.
std::vector<std::string> logTexts(const std::string& content);

/// For in-process tests: a fresh program state on the fake platform, in local
/// mode with room for key waits, and a temporary directory as the working
/// directory, with the verifier configured for files in it.
class NodeDirectoryTest : public ::testing::Test {
 protected:
  NodeDirectoryTest() : workingDirectory(directory.path) {}
  void SetUp() override;
  /// |name| inside the temporary directory.
  std::string path(const std::string& name) const;

  TempDirectory directory;
  WorkingDirectory workingDirectory;
};
