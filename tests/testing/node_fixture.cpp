// SPDX-License-Identifier: MIT
#include "testing/node_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "door/session.h"
#include "testing/program_state.h"
#include "verifier/verifier_state.h"

namespace fs = std::filesystem;

// Lays out a BBS node on disk for tests and reads back what a door wrote there. layOutNode turns a
// NodeSetup into configuration, drop file, user record, lists and screens, writing them through
// writeFile, which records a test failure instead of returning a status. In the fixture the
// temporary directory is made first and then entered, and SetUp fills the program's shared state
// to match. Destruction runs the other way round, so the process leaves the directory before it is
// removed.
TempDirectory::TempDirectory() {
  std::string pattern = (fs::temp_directory_path() / "tolven-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so |pattern| holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
  }
  path = pattern;
}

TempDirectory::~TempDirectory() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string TempDirectory::write(std::string_view name,
                                 std::string_view bytes) const {
  const std::string file = path + "/" + std::string(name);
  // An error here is dropped because writeFile then fails to open the file and reports it.
  std::error_code ignored;
  fs::create_directories(fs::path(file).parent_path(), ignored);
  writeFile(file, bytes);
  return file;
}

WorkingDirectory::WorkingDirectory(const std::string& directory) {
  // Taken before the change, since the destructor needs the old directory to go back to.
  previous = fs::current_path().string();
  if (chdir(directory.c_str()) != 0) {
    ADD_FAILURE() << "cannot change to " << directory;
  }
}

WorkingDirectory::~WorkingDirectory() {
  if (chdir(previous.c_str()) != 0) ADD_FAILURE() << "cannot change back";
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // This also catches a failed open: the stream is then already in a failed state and the write
  // does nothing.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields no characters, so a missing file and an empty one look the
  // same to the caller.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool pathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void putRecordString(std::string& image, std::size_t offset,
                     std::string_view text) {
  // The length takes one byte, so |text| may have at most 255 characters. "John Smith" at offset
  // 241 puts 10 in byte 241 and its characters in bytes 242 to 251.
  image[offset] = char(text.size());
  // Replaces as many bytes as it inserts, so the image keeps its size and later offsets stay right
  // as long as the field lies inside it.
  image.replace(offset + 1, text.size(), text);
}

void putRecordWord(std::string& image, std::size_t offset, uint16_t value) {
  // Low byte first: 300 is stored as 0x2C, 0x01.
  image[offset] = char(value & 0xFF);
  image[offset + 1] = char(value >> 8);
}

std::string userRecordImage(const UserRecord& record) {
  std::string image(2363, '\0');
  // Every byte differs from its neighbours and from a plain fill, so a byte
  // written where nothing should be shows.
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The first bytes are 3, 10 and 17; as 7 is odd, the pattern repeats only after 256 bytes.
    image[i] = char((i * 7 + 3) & 0xFF);
  }
  // The fields go in after the fill, which would otherwise overwrite them.
  putRecordString(image, recordOffset::name, record.name);
  putRecordString(image, recordOffset::location, record.location);
  putRecordString(image, recordOffset::handle, record.handle);
  putRecordString(image, recordOffset::dataPhone, record.dataPhone);
  putRecordString(image, recordOffset::voicePhone, record.voicePhone);
  putRecordWord(image, recordOffset::security, record.security);
  putRecordWord(image, recordOffset::callCount, record.callCount);
  return image;
}

namespace {

// Where a DOS path of the node lands on this machine: backslashes become
// slashes, and a relative path is taken from the node directory.
std::string hostPath(const std::string& directory, std::string dosPath) {
  for (char& c : dosPath) {
    if (c == '\\') c = '/';
  }
  // Tested after the backslashes are turned, so "\LOGS" counts as absolute too. ".\" becomes
  // |directory| + "/./", the node directory itself.
  if (!dosPath.empty() && dosPath.front() == '/') return dosPath;
  return directory + "/" + dosPath;
}

std::string doorSysText(const NodeSetup& setup) {
  // Index n holds line n + 1 of the drop file. Every slot must be set, because the loop below
  // appends each pointer as a string.
  const char* lines[32] = {};
  // A named string, since lines[3] points into it until the text is built.
  const std::string node =
      std::to_string(setup.dropFileNode ? setup.dropFileNode : setup.node);
  lines[0] = setup.remote ? "COM1:" : "COM0:";
  lines[1] = setup.remote ? "38400" : "0";
  lines[2] = "8";
  lines[3] = node.c_str();
  lines[4] = "38400";
  lines[5] = "Y";
  lines[6] = "Y";
  lines[7] = "Y";
  lines[8] = "Y";
  lines[9] = setup.userName.c_str();
  lines[10] = "Springfield, IL";
  lines[11] = "555-123-4567";
  lines[12] = "555-123-4567";
  lines[13] = "SECRET";
  lines[14] = "50";
  lines[15] = "42";
  lines[16] = "12/20/99";
  lines[17] = "3600";
  lines[18] = setup.minutesLeft.c_str();
  lines[19] = "GR";
  lines[20] = "25";
  lines[21] = "N";
  lines[22] = "1,2,3";
  lines[23] = "1";
  lines[24] = "12/31/99";
  lines[25] = "7";
  lines[26] = "Z";
  lines[27] = "0";
  lines[28] = "0";
  lines[29] = "0";
  lines[30] = "9999";
  lines[31] = "01/01/70";
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

std::string nodeConfigText(const NodeSetup& setup) {
  const std::string lines[] = {
      "3",
      ".\\",
      "Test Sysop",
      "Test BBS",
      setup.callerIdFile,
      ".\\",
      setup.logDirectory,
      setup.userFileDirectory,
      setup.checkedPhone,
      setup.phoneMask,
      setup.areaCode,
      setup.restrictedLevel,
      "",
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void layOutNode(const std::string& directory, const NodeSetup& setup) {
  std::error_code ignored;
  if (setup.configFile) {
    // Named after |node| even when dropFileNode puts another number into DOOR.SYS, so a test can
    // make the two differ.
    writeFile(directory + "/TOLVE" + std::to_string(setup.node) + ".CFG",
              nodeConfigText(setup));
  }
  writeFile(directory + "/DOOR.SYS", doorSysText(setup));
  if (setup.callerIdLine) {
    // No directory is made for this file, so a callerIdFile that names a subdirectory needs it to
    // exist already.
    writeFile(hostPath(directory, setup.callerIdFile),
              *setup.callerIdLine + "\r\n");
  }

  const std::string recordDirectory =
      hostPath(directory, setup.userFileDirectory);
  fs::create_directories(recordDirectory, ignored);
  writeFile(recordDirectory + "/EXITINFO.BBS",
            setup.recordBytes ? *setup.recordBytes
                              : userRecordImage(setup.record));
  // Only the directory is made; no log file is written into it.
  fs::create_directories(hostPath(directory, setup.logDirectory), ignored);

  // An empty string still creates an empty list file; only nullopt leaves the file out.
  if (setup.vipList) writeFile(directory + "/VIPUSER.LST", *setup.vipList);
  if (setup.badNames) writeFile(directory + "/BADNAMES.LST", *setup.badNames);
  if (setup.badNumbers) {
    writeFile(directory + "/NUMBERS.BAD", *setup.badNumbers);
  }

  if (setup.screens) {
    const std::pair<const char*, const char*> screens[] = {
        {"PRIVATE.ANS", privateScreenText},
        {"NOCID.ANS", noCallerIdScreenText},
        {"CIDNOTOK.ANS", mismatchScreenText},
        {"BADNUMB.ANS", badNumberScreenText},
        {"BADNAME.ANS", badNameScreenText},
    };
    for (const auto& [name, text] : screens) {
      // Bold white, the marker, a colour reset, then CR LF and 0x1A, the DOS end-of-file
      // character.
      writeFile(directory + "/" + name,
                std::string("\x1b[1;37m") + text + "\x1b[0m\r\n\x1a");
    }
  }
}

std::vector<std::string> fileLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final CR LF adds no empty line, since |start| then equals the size: "A\r\n\r\nB\r\n" gives
  // "A", "" and "B".
  while (start < content.size()) {
    std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> logTexts(const std::string& content) {
  std::vector<std::string> texts;
  for (const std::string& line : fileLines(content)) {
    // rfind from position 0 is a prefix test. The length check keeps substr from throwing; a line
    // of exactly 28 characters gives an empty text.
    if (line.rfind("> ", 0) == 0 && line.size() >= 28) {
      texts.push_back(line.substr(28));
    }
  }
  return texts;
}

void NodeDirectoryTest::SetUp() {
  // Must come first, as it clears the session and verifier records filled in below.
  resetProgramState();
  doorSession.line.localMode = true;
  doorSession.time.inactivityMinutes = 5;
  doorSession.time.timeLimitMinutes = 60;
  // The key waits measure time left and idle time from these.
  doorSession.time.start = doorSession.time.lastActivity = readClockTime();
  doorSession.node.shortName = "TOLVE";
  doorSession.node.nodeNumber = 1;
  // The user the drop file names, whose record the tests write.
  doorSession.caller.userName = UserRecord{}.name;
  doorSession.prompts.pausePrompt = "|11[|09 Press Any Key|11 ]";
  doorSession.prompts.yesSelectedBar = "|00|B7 Yes |B0|08 No ";
  doorSession.prompts.noSelectedBar = "|08|B0 Yes |B7|00 No |B0|07";
  // These relative names resolve inside the temporary directory because the fixture's constructor
  // has already changed into it. Apart from checkedPhone they equal the defaults of NodeSetup.
  verifierConfig.callerIdFile = "CALLERID.TXT";
  verifierConfig.logDirectory = ".\\";
  verifierConfig.userFileDirectory = ".\\";
  verifierConfig.checkedPhone = "V";
  verifierConfig.phoneMask = "XXX-XXX-XXXX";
  verifierConfig.areaCode = "555";
  verifierConfig.restrictedLevel = "10";
}

std::string NodeDirectoryTest::path(const std::string& name) const {
  return directory.path + "/" + name;
}
