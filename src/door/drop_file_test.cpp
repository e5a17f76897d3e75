// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/drop_file.h"
#include "door/session.h"
#include "platform/launch_options.h"
#include "testing/node_fixture.h"
#include "testing/program_state.h"
#include "testing/session_fixture.h"

namespace {

// What a drop file leaves in the session.
struct Caller {
  // Fields a case does not set are compared as zero or empty, so a test also fails when a drop
  // file fills a field it has no line for, such as userDataPhone from a DORINFO file.
  int comPort = 0;
  int32_t baudRate = 0;
  int32_t portBaudRate = 0;
  int node = 0;
  std::string userName;
  std::string altUserName;
  std::string userLocation;
  std::string userPhone;
  std::string userDataPhone;
  std::string birthDate;
  int userRecordNumber = 0;
  int securityLevel = 0;
  int timeLimitMinutes = 0;
  bool localMode = false;
};

// Copies the caller out of the four parts of doorSession (line, node, caller, time) into plain
// values, so that one comparison covers them all.
Caller sessionCaller() {
  Caller c;
  c.comPort = doorSession.line.comPort;
  c.baudRate = doorSession.line.baudRate;
  c.portBaudRate = doorSession.line.portBaudRate;
  c.node = doorSession.node.nodeNumber;
  c.userName = doorSession.caller.userName.str();
  c.altUserName = doorSession.caller.altUserName.str();
  c.userLocation = doorSession.caller.userLocation.str();
  c.userPhone = doorSession.caller.userPhone.str();
  c.userDataPhone = doorSession.caller.userDataPhone.str();
  c.birthDate = doorSession.caller.birthDate.str();
  c.userRecordNumber = doorSession.caller.userRecordNumber;
  c.securityLevel = doorSession.caller.securityLevel;
  c.timeLimitMinutes = doorSession.time.timeLimitMinutes;
  c.localMode = doorSession.line.localMode;
  return c;
}

// Uses EXPECT rather than ASSERT, so one run shows each field that differs; |label| says which
// case it was. A new field of Caller has to be added here and in sessionCaller too, or it is not
// checked.
void expectCaller(const Caller& want, const std::string& label) {
  Caller got = sessionCaller();
  EXPECT_EQ(got.comPort, want.comPort) << label;
  EXPECT_EQ(got.baudRate, want.baudRate) << label;
  EXPECT_EQ(got.portBaudRate, want.portBaudRate) << label;
  EXPECT_EQ(got.node, want.node) << label;
  EXPECT_EQ(got.userName, want.userName) << label;
  EXPECT_EQ(got.altUserName, want.altUserName) << label;
  EXPECT_EQ(got.userLocation, want.userLocation) << label;
  EXPECT_EQ(got.userPhone, want.userPhone) << label;
  EXPECT_EQ(got.userDataPhone, want.userDataPhone) << label;
  EXPECT_EQ(got.birthDate, want.birthDate) << label;
  EXPECT_EQ(got.userRecordNumber, want.userRecordNumber) << label;
  EXPECT_EQ(got.securityLevel, want.securityLevel) << label;
  EXPECT_EQ(got.timeLimitMinutes, want.timeLimitMinutes) << label;
  EXPECT_EQ(got.localMode, want.localMode) << label;
}

// A drop file as |base| with some lines replaced, cut to |lineCount| lines.
struct FileCase {
  const char* name;
  // Line numbers must lie within the base, since fileText indexes with them unchecked: {4, "7"}
  // sets lines[3].
  std::vector<std::pair<int, std::string>> changes;  // line (from 1), text
  // A count above the base's size would add empty lines rather than fail.
  std::size_t lineCount;
  // Null when the changes leave the base's caller as it is.
  std::function<void(Caller&)> expect;  // changes to the base's caller
};

// Takes |lines| by value, so the shared base stays whole for the next case. The changes go in
// before the cut, while the base's line numbers all still exist; a change past |lineCount| is then
// cut off again.
std::string fileText(std::vector<std::string> lines, const FileCase& c,
                     const char* lineEnd) {
  for (const auto& [line, text] : c.changes) lines[line - 1] = text;
  lines.resize(c.lineCount);
  std::string text;
  // The last line gets its line end too: the DOOR.SYS case of a single line is written as "COM2:"
  // and a line end.
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

class DropFile : public testing::Test {
 protected:
  void SetUp() override { prepare(); }
  // Gives a fresh session at node 1. Tests that loop call it again for each round, and they set
  // their own node, path or launch options only afterwards, since it would overwrite the node and
  // path.
  void prepare() {
    resetProgramState();
    setDoorDefaults();
    doorSession.node.nodeNumber = 1;
    // The directory as a DOS path written in the case it has on disk: the
    // reader upper-cases it and the lookup still finds it.
    doorSession.node.dropFilePath = directory.path + "/nodes\\";
    // No error when the directory is already there from an earlier call, but files in it stay.
    std::filesystem::create_directory(directory.path + "/nodes");
  }
  // The path for writing a file, with forward slashes throughout; the session gets the same
  // directory ending in a backslash.
  std::string path(const std::string& name) {
    return directory.path + "/nodes/" + name;
  }

  // Reads each case from a file of |fileName| with CR LF and with LF line
  // ends, the same either way.
  void readCases(DropFileType type, const std::string& fileName,
                 const std::vector<std::string>& base, const Caller& baseCaller,
                 const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
      for (const char* lineEnd : {"\r\n", "\n"}) {
        // A new session for each read is needed because reading a file never clears local mode:
        // without it, the case after "COM0: is local" would be local as well.
        prepare();
        writeFile(path(fileName), fileText(base, c, lineEnd));
        readDropFile(type);
        // A fresh copy, so that one case's changes do not reach the next.
        Caller want = baseCaller;
        if (c.expect) c.expect(want);
        expectCaller(want, std::string(c.name) +
                               (lineEnd[0] == '\r' ? " (CR LF)" : " (LF)"));
        // prepare() does not empty the directory, so the file is taken away here and no later read
        // can find an old one.
        std::remove(path(fileName).c_str());
      }
    }
  }

  TempDirectory directory;
};

const std::vector<std::string> doorSysLines = {
    "COM2:", "19200", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN SMITH",
    "SPRINGFIELD, IL", "555-123-4567", "555-987-6543", "SECRET", "50", "12",
    "12/21/99", "3600", "60", "GR", "23", "Y", "", "7", "12/31/99", "17", "Z",
    "0", "0", "0", "9999", "01/02/70", "C:\\BBS\\", "C:\\MSGS\\", "SYSOP",
    "JOHNNY", "00:00", "Y", "Y", "Y", "14", "2048", "01/01/99", "00:00",
    "00:00", "32768", "0", "0", "0", "COMMENT", "0", "0"};

Caller doorSysCaller() {
  Caller c;
  c.comPort = 2;
  c.baudRate = 19200;
  c.portBaudRate = 38400;
  c.node = 1;
  c.userName = "JOHN SMITH";
  c.userLocation = "SPRINGFIELD, IL";
  c.userPhone = "555-123-4567";
  c.userDataPhone = "555-987-6543";
  c.altUserName = "JOHNNY";
  c.birthDate = "01/02/70";
  c.userRecordNumber = 17;
  c.securityLevel = 50;
  c.timeLimitMinutes = 60;
  return c;
}

// Covers how each line is converted and what a short file leaves out. The port is the single digit
// after "COM", so "COM10:" gives 1, and a missing or non-digit fourth character gives port 0. A
// port or rate of 0 makes the session local. The node keeps its low 8 bits: 258 - 256 = 2.
TEST_F(DropFile, DoorSysLines) {
  const std::vector<FileCase> cases = {
      {"52 lines", {}, 52, nullptr},
      {"COM0: is local", {{1, "COM0:"}}, 52,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"COM10: is port 1", {{1, "COM10:"}}, 52, [](Caller& c) { c.comPort = 1; }},
      {"COM4 without a colon", {{1, "COM4"}}, 52, [](Caller& c) { c.comPort = 4; }},
      {"short port line is local", {{1, "COM"}}, 52,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"letter as 4th character is local", {{1, "COMX:"}}, 52,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"rate 0 is local", {{2, "0"}}, 52,
       [](Caller& c) { c.baudRate = 0, c.localMode = true; }},
      {"rate not a number is local", {{2, "19200 BAUD"}}, 52,
       [](Caller& c) { c.baudRate = 0, c.localMode = true; }},
      {"node line replaces the node", {{4, "7"}}, 52, [](Caller& c) { c.node = 7; }},
      {"node 0 stays 0", {{4, "0"}}, 52, [](Caller& c) { c.node = 0; }},
      {"node in 8 bits", {{4, "258"}}, 52, [](Caller& c) { c.node = 2; }},
      {"texts cut", {{10, std::string(40, 'N')}, {11, std::string(35, 'L')},
                     {12, "(555) 123-4567 x99"}}, 52,
       [](Caller& c) {
         // Names and locations keep 30 characters. The phone keeps 14, which is exactly "(555)
         // 123-4567", so " x99" goes.
         c.userName = std::string(30, 'N');
         c.userLocation = std::string(30, 'L');
         c.userPhone = "(555) 123-4567";
       }},
      {"numbers in 16 bits", {{15, "65537"}, {26, "70000"}}, 52,
       [](Caller& c) {
         // Only the low 16 bits are kept: 65537 - 65536 = 1 and 70000 - 65536 = 4464. Minutes are
         // clamped instead of wrapped, as the next cases show.
         c.securityLevel = 1;
         c.userRecordNumber = 4464;
       }},
      // Minutes are held to 0..32767: 65535 is how BBSes write unlimited.
      {"minutes 32767", {{19, "32767"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes 32768", {{19, "32768"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes 65535", {{19, "65535"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes 99999", {{19, " 99999"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes past 32 bits", {{19, "2147483648"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes below zero", {{19, "-5"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 0; }},
      {"minutes far below zero", {{19, "-2147483649"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 0; }},
      {"minutes not a number", {{19, "60 MIN"}}, 52,
       [](Caller& c) { c.timeLimitMinutes = 0; }},
      {"19 lines", {}, 19,
       [](Caller& c) {
         c.userRecordNumber = 0, c.birthDate = "", c.altUserName = "";
       }},
      {"22 lines", {}, 22,
       [](Caller& c) {
         c.userRecordNumber = 0, c.birthDate = "", c.altUserName = "";
       }},
      {"25 lines", {}, 25,
       [](Caller& c) {
         c.userRecordNumber = 0, c.birthDate = "", c.altUserName = "";
       }},
      {"26 lines", {}, 26,
       [](Caller& c) { c.birthDate = "", c.altUserName = ""; }},
      {"31 lines", {}, 31,
       [](Caller& c) { c.birthDate = "", c.altUserName = ""; }},
      {"32 lines", {}, 32, [](Caller& c) { c.altUserName = ""; }},
      {"35 lines", {}, 35, [](Caller& c) { c.altUserName = ""; }},
      {"36 lines", {}, 36, nullptr},
      {"a single line", {}, 1,
       [](Caller& c) { c = Caller{}, c.comPort = 2, c.localMode = true; }},
  };
  readCases(DropFileType::doorSys, "door.sys", doorSysLines, doorSysCaller(), cases);
}

// With a link on standard input and output or on a socket, port 0 and rate 0 are ordinary values
// and must not turn the session local, unlike in the "COM0: is local" case.
TEST_F(DropFile, ZeroPortOrRateIsNotLocalOnStdioOrSocket) {
  for (LinkKind kind : {LinkKind::standardIo, LinkKind::socket}) {
    prepare();
    // Set after prepare(), which resets the program state.
    launchOptions.linkKind = kind;
    FileCase c{"", {{1, "COM0:"}, {2, "0"}}, 52, nullptr};
    writeFile(path("DOOR.SYS"), fileText(doorSysLines, c, "\r\n"));
    readDropFile(DropFileType::doorSys);
    EXPECT_EQ(doorSession.line.comPort, 0);
    EXPECT_EQ(doorSession.line.baudRate, 0);
    EXPECT_FALSE(doorSession.line.localMode);
  }
}

TEST_F(DropFile, LinuxDirectoryWithItsSlashFindsTheFile) {
  // Configuration line 2 "/.../nodes/" gets its backslash appended.
  doorSession.node.dropFilePath = directory.path + "/nodes/\\";
  // Two lines are enough here, as only the port and the rate are compared.
  writeFile(path("DOOR.SYS"), "COM1:\r\n2400\r\n");
  readDropFile(DropFileType::doorSys);
  EXPECT_EQ(doorSession.line.comPort, 1);
  EXPECT_EQ(doorSession.line.baudRate, 2400);
}

TEST_F(DropFile, LocalModeIsNeverCleared) {
  // The file that follows names COM2 at 19200, which by itself gives a session that is not local,
  // so a true value afterwards can only be the one set here.
  doorSession.line.localMode = true;
  FileCase c{"", {}, 52, nullptr};
  writeFile(path("DOOR.SYS"), fileText(doorSysLines, c, "\r\n"));
  readDropFile(DropFileType::doorSys);
  EXPECT_TRUE(doorSession.line.localMode);
}

const std::vector<std::string> dorinfoLines = {
    "THE BBS", "THE", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
    "SPRINGFIELD, IL", "1", "50", "60"};

Caller dorinfoCaller() {
  Caller c;
  c.comPort = 1;
  c.baudRate = 2400;
  c.portBaudRate = 38400;
  c.node = 1;
  c.userName = "JOHN SMITH";
  c.userLocation = "SPRINGFIELD, IL";
  c.securityLevel = 50;
  c.timeLimitMinutes = 60;
  return c;
}

// The two names are joined by a blank and then cut to 30 characters: 20 letters, the blank and 9
// of the 14 letters of the last name. An empty last name adds no blank, and a last name that
// equals the first in any case is dropped, keeping the first one's spelling.
TEST_F(DropFile, DorinfoLines) {
  const std::vector<FileCase> cases = {
      {"12 lines", {}, 12, nullptr},
      {"minutes held to 32767", {{12, "65535"}}, 12,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes below zero", {{12, "-5"}}, 12,
       [](Caller& c) { c.timeLimitMinutes = 0; }},
      {"no last name", {{8, ""}}, 12, [](Caller& c) { c.userName = "JOHN"; }},
      // ENiGMA writes a one-word user name as both first and last name.
      {"one name written twice", {{7, "Johnny"}, {8, "JOHNNY"}}, 12,
       [](Caller& c) { c.userName = "Johnny"; }},
      {"first and last name cut to 30",
       {{7, "ABCDEFGHIJKLMNOPQRST"}, {8, "UVWXYZABCDEFGH"}}, 12,
       [](Caller& c) { c.userName = "ABCDEFGHIJKLMNOPQRST UVWXYZABC"; }},
      {"19200 BAUD", {{5, "19200 BAUD,N,8,1"}}, 12, [](Caller& c) { c.baudRate = 19200; }},
      {"bare rate with blanks", {{5, "  9600  "}}, 12, [](Caller& c) { c.baudRate = 9600; }},
      {"0 BAUD is local", {{5, "0 BAUD"}}, 12,
       [](Caller& c) { c.baudRate = 0, c.localMode = true; }},
      {"COM0 is local", {{4, "COM0"}}, 12,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"COM2: is port 2", {{4, "COM2:"}}, 12, [](Caller& c) { c.comPort = 2; }},
      {"ends after the name", {}, 8,
       [](Caller& c) { c.userLocation = "", c.securityLevel = 0, c.timeLimitMinutes = 0; }},
  };
  readCases(DropFileType::dorinfo, "DORINFO1.DEF", dorinfoLines, dorinfoCaller(), cases);
}

TEST_F(DropFile, NodeNumberNamesDorinfoAndVividFiles) {
  // DORINFO1.DEF is there as well, with JOHN as its first name, so reading the wrong node's file
  // shows in the user name.
  doorSession.node.nodeNumber = 12;
  FileCase c{"", {}, 12, nullptr};
  writeFile(path("DORINFO1.DEF"), fileText(dorinfoLines, c, "\r\n"));
  std::vector<std::string> lines = dorinfoLines;
  lines[6] = "TWELVE";
  writeFile(path("dorinfo12.def"), fileText(lines, c, "\r\n"));
  readDropFile(DropFileType::dorinfo);
  EXPECT_EQ(doorSession.caller.userName.str(), "TWELVE SMITH");
  EXPECT_EQ(doorSession.node.nodeNumber, 12);

  prepare();
  // Has to follow prepare(), which puts the node back to 1.
  doorSession.node.nodeNumber = 2;
  writeFile(path("VIVID2.SYS"), "1\r\nNODE TWO\r\n");
  readDropFile(DropFileType::vivid);
  EXPECT_EQ(doorSession.caller.userName.str(), "NODE TWO");
}

// Port and rates are bare numbers here, so "COM2" as the port reads as 0. The lines with "X"
// belong to no field that is compared.
const std::vector<std::string> vividLines = {
    "17", "JOHN SMITH", "JOHNNY", "SPRINGFIELD, IL", "X", "60", "50", "X", "X",
    "2", "19200", "38400", "555-123-4567", "01/02/70"};

Caller vividCaller() {
  Caller c;
  c.userRecordNumber = 17;
  c.userName = "JOHN SMITH";
  c.altUserName = "JOHNNY";
  c.userLocation = "SPRINGFIELD, IL";
  c.timeLimitMinutes = 60;
  c.securityLevel = 50;
  c.comPort = 2;
  c.baudRate = 19200;
  c.portBaudRate = 38400;
  c.userPhone = "555-123-4567";
  c.birthDate = "01/02/70";
  // This is the node prepare() set; no line of the file changes it.
  c.node = 1;
  return c;
}

// The numbers wrap as in DOOR.SYS: port 257 becomes 1 in 8 bits and record number 65536 becomes 0
// in 16. The birth date keeps 8 characters, so "01/02/1970" ends up as "01/02/19".
TEST_F(DropFile, VividLines) {
  const std::vector<FileCase> cases = {
      {"14 lines", {}, 14, nullptr},
      {"minutes held to 32767", {{6, "99999"}}, 14,
       [](Caller& c) { c.timeLimitMinutes = 32767; }},
      {"minutes below zero", {{6, "-5"}}, 14,
       [](Caller& c) { c.timeLimitMinutes = 0; }},
      {"port 0 is local", {{10, "0"}}, 14,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"rate 0 is local", {{11, "0"}}, 14,
       [](Caller& c) { c.baudRate = 0, c.localMode = true; }},
      {"port is the whole line", {{10, "COM2"}}, 14,
       [](Caller& c) { c.comPort = 0, c.localMode = true; }},
      {"port in 8 bits", {{10, "257"}}, 14, [](Caller& c) { c.comPort = 1; }},
      {"record number in 16 bits", {{1, "65536"}}, 14,
       [](Caller& c) { c.userRecordNumber = 0; }},
      {"texts cut", {{3, std::string(31, 'A')}, {14, "01/02/1970"}}, 14,
       [](Caller& c) { c.altUserName = std::string(30, 'A'), c.birthDate = "01/02/19"; }},
  };
  readCases(DropFileType::vivid, "VIVID1.SYS", vividLines, vividCaller(), cases);
}

// Each BBS's name for a node's DORINFO file, found in any case: the
// decimal name, Synchronet's hex and ENiGMA's 0 and a-z; where several are
// there, the decimal name wins, then the hex one.
TEST_F(DropFile, DorinfoAsEachBbsNamesIt) {
  // The schemes part from node 10 on. In hex, 10 is A, 11 is B and 36 is 24; in the other scheme
  // 10 is 0, 11 is a and 36 is z. So DORINFOA.DEF means node 10 in one and node 11 in the other,
  // which is why the order of the lookup matters.
  const struct {
    const char* bbs;
    int node;
    std::vector<std::string> files;  // the first is the one read
  } cases[] = {
      {"decimal", 9, {"DORINFO9.DEF"}},
      {"decimal", 10, {"DORINFO10.DEF", "DORINFOA.DEF", "DORINFO0.DEF"}},
      {"decimal", 36, {"DORINFO36.DEF", "DORINFO24.DEF", "DORINFOz.DEF"}},
      {"Synchronet", 9, {"DORINFO9.DEF"}},
      {"Synchronet", 10, {"DORINFOA.DEF", "DORINFO0.DEF"}},
      {"Synchronet", 11, {"DORINFOB.DEF", "DORINFOa.DEF"}},
      {"Synchronet", 36, {"DORINFO24.DEF", "DORINFOz.DEF"}},
      {"Synchronet, lower case", 10, {"dorinfoa.def"}},
      {"ENiGMA", 9, {"DORINFO9.DEF"}},
      {"ENiGMA", 10, {"DORINFO0.DEF"}},
      {"ENiGMA", 11, {"DORINFOa.DEF"}},
      {"ENiGMA", 36, {"DORINFOz.DEF"}},
      {"ENiGMA, upper case", 11, {"DORINFOA.DEF"}},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.bbs) + ", node " +
                              std::to_string(c.node) + ": " + c.files.front();
    prepare();
    // Files of the case before must go: a DORINFO10.DEF left by the decimal case would win over
    // the DORINFOA.DEF that the Synchronet case for node 10 expects.
    std::filesystem::remove_all(directory.path + "/nodes");
    std::filesystem::create_directory(directory.path + "/nodes");
    doorSession.node.nodeNumber = static_cast<uint8_t>(c.node);
    for (const std::string& name : c.files) {
      std::vector<std::string> lines = dorinfoLines;
      // Each file carries its own name as the first name, so the user name read tells which file
      // was chosen, down to its letter case.
      lines[6] = name;
      writeFile(path(name), fileText(lines, FileCase{"", {}, 12, nullptr}, "\r\n"));
    }
    readDropFile(DropFileType::dorinfo);
    EXPECT_EQ(doorSession.caller.userName.str(), c.files.front() + " SMITH")
        << label;
  }
}

TEST_F(DropFile, DropfileOptionNamesTheFileItself) {
  writeFile(directory.path + "/drop.for.node.7", "COM1:\r\n2400\r\n");
  // The nodes directory holds no DOOR.SYS, so the rate can only come from this file. Its name
  // tells nothing of the format, which still comes from the type passed in.
  launchOptions.dropFile = directory.path + "/drop.for.node.7";
  readDropFile(DropFileType::doorSys);
  EXPECT_EQ(doorSession.line.baudRate, 2400);
}

// A missing drop file is named by its Linux path as written, with the other
// names looked for.
TEST_F(DropFile, MissingFileEndsWithCodeFour) {
  // The cases use the relative path "nodes\", which has to resolve inside the temporary directory,
  // while the messages are expected to give the absolute path.
  WorkingDirectory inside(directory.path);
  const std::string here = directory.path + "/nodes/";
  const struct {
    DropFileType type;
    int node;
    std::string dropFile;
    // A regular expression matched against standard error, hence the escaped dots, brackets and
    // bar.
    std::string message;
  } cases[] = {
      {DropFileType::doorSys, 1, "", "local:unable to find " + here + "DOOR\\.SYS\\|"},
      {DropFileType::dorinfo, 9, "", "local:unable to find " + here + "DORINFO9\\.DEF\\|"},
      {DropFileType::dorinfo, 12, "",
       "local:unable to find " + here +
           "DORINFO12\\.DEF \\(nor DORINFOC\\.DEF, .*DORINFO.?b\\.DEF\\)\\|"},
      {DropFileType::vivid, 3, "", "local:unable to find " + here + "VIVID3\\.SYS\\|"},
      {DropFileType::doorSys, 1, "nodes/elsewhere/Door.Sys",
       "local:unable to find " + here + "elsewhere/Door\\.Sys\\|"},
  };
  for (const auto& c : cases) {
    prepare();
    doorSession.node.dropFilePath = "nodes\\";
    doorSession.node.nodeNumber = static_cast<uint8_t>(c.node);
    launchOptions.dropFile = c.dropFile;
    // The statement runs in a child process, because readDropFile ends the program here.
    // reportStateOnExit has to be called first, inside that child, to act at its exit.
    EXPECT_EXIT(
        {
          reportStateOnExit();
          readDropFile(c.type);
        },
        testing::ExitedWithCode(4), c.message);
  }
}

// The real drop files other BBS packages wrote, as far as the shared corpus
// holds them.
TEST(Door32File, FeedsTheSessionAsDoorSysDoes) {
  // Local mode (comm type 0), so no link is taken over here; the links of
  // types 1 and 2 are run by the end-to-end tests.
  TempDirectory directory;
  // In order: comm type, handle, rate, BBS name, record number, real name, alias, security level,
  // minutes, emulation and node.
  writeFile(directory.path + "/door32.sys",
            "0\r\n-1\r\n57600\r\nSome BBS 2.0\r\n12\r\nJane Doe\r\njd\r\n"
            "30\r\n45\r\n1\r\n3\r\n");
  resetProgramState();
  setDoorDefaults();
  doorSession.node.nodeNumber = 1;
  doorSession.node.dropFilePath = directory.path + "/";
  readDropFile(DropFileType::door32);
  Caller want;
  // The format has a single rate line, which fills both rates.
  want.baudRate = want.portBaudRate = 57600;
  // From the file's last line, in place of the 1 set before the read.
  want.node = 3;
  want.userName = "Jane Doe";
  want.altUserName = "jd";
  want.userRecordNumber = 12;
  want.securityLevel = 30;
  want.timeLimitMinutes = 45;
  want.localMode = true;
  expectCaller(want, "door32.sys");

  // Minutes are held to 0..32767 here too.
  for (const auto& [minutes, held] :
       {std::pair{"65535", 32767}, std::pair{"-5", 0}}) {
    writeFile(directory.path + "/door32.sys",
              std::string("0\r\n-1\r\n57600\r\nSome BBS 2.0\r\n12\r\n"
                          "Jane Doe\r\njd\r\n30\r\n") +
                  minutes + "\r\n1\r\n3\r\n");
    // The session is not reset between these reads, so only the minutes, which each file sets
    // anew, are compared.
    readDropFile(DropFileType::door32);
    EXPECT_EQ(doorSession.time.timeLimitMinutes, held) << minutes;
  }
}

// Reads each supported file of the corpus and prints what it gave. Files listed in |known| are
// also checked value by value; for the others it is enough that the read returns, since a failed
// one can end the whole test program.
TEST(DropFileCorpus, EveryRealDropFileReads) {
  const std::filesystem::path root =
      std::filesystem::path(TOLVEN_CORPUS_DIR) / "dropfiles";
  // Taking an error code keeps a missing directory from throwing, so the test is skipped on
  // machines without the corpus.
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    GTEST_SKIP() << "no drop-file corpus at " << root;
  }
  struct Known {
    const char* folder;
    const char* file;
    int port;
    int node;
    const char* name;
    bool local;
  };
  const Known known[] = {
      {"cycon-odyssey-1994", "DOOR.SYS", 0, 2, "CORPORAL CLEGG", true},
      {"mystic-demoscene", "DOOR.SYS", 1, 1, "Dexter Cellfish", false},
      {"roo-1995", "DOOR.SYS", 4, 1, "Frank Boyd", false},
      {"space-ace", "DOOR.SYS", 0, 1, "BEAN ZILLA", true},
      {"esterian-handmade", "DOOR.SYS", 1, 0, "Y", false},
      {"esterian-handmade", "DORINFO1.DEF", 1, 1, "HANNIBAL Player", false},
      {"sonic-bbs", "dorinfo1.def", 2, 1, "anubis", false},
      {"talisman-mg_advent", "door32.sys", 0, 1, "Robbie Whiting", true},
      // Written by a running Synchronet 3.22a for a telnet caller: the
      // alias on DOOR.SYS line 10 and in DORINFO, the real name in
      // DOOR32.SYS, whose socket (type 2) is no descriptor here.
      {"synchronet-3.22a", "DOOR.SYS", 1, 1, "Johnny", false},
      {"synchronet-3.22a", "DORINFO1.DEF", 1, 1, "JOHNNY", false},
      {"synchronet-3.22a", "DOOR32.SYS", 1, 1, "John Smith", false},
  };
  std::printf("%-20s %-13s %4s %4s %5s %7s  %s\n", "folder", "file", "port",
              "node", "local", "rate", "name");
  int read = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = entry.path().parent_path().filename().string();
    const std::string file = entry.path().filename().string();
    // The format is chosen by the upper-cased name, while |file| keeps its spelling for the lookup
    // in |known|, where "dorinfo1.def" is written in lower case.
    std::string upper = file;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    DropFileType type;
    if (upper == "DOOR.SYS") {
      type = DropFileType::doorSys;
    } else if (upper == "DORINFO1.DEF") {
      type = DropFileType::dorinfo;
    } else if (upper == "DOOR32.SYS") {
      type = DropFileType::door32;
    } else {
      continue;  // a format the door does not read
    }

    resetProgramState();
    setDoorDefaults();
    // The node has to be 1 for DORINFO1.DEF to be the name looked for; DOOR.SYS and DOOR32.SYS may
    // then replace it with their own.
    doorSession.node.nodeNumber = 1;
    doorSession.node.dropFilePath =
        std::filesystem::canonical(entry.path().parent_path()).string() + "\\";
    readDropFile(type);
    read++;
    std::printf("%-20s %-13s %4d %4d %5s %7d  %s\n", folder.c_str(),
                file.c_str(), doorSession.line.comPort,
                doorSession.node.nodeNumber,
                doorSession.line.localMode ? "yes" : "no",
                doorSession.line.baudRate, doorSession.caller.userName.c_str());
    // Matches on the name of the file's own folder and its exact spelling, not on the whole path.
    for (const Known& k : known) {
      if (folder != k.folder || file != k.file) continue;
      EXPECT_EQ(doorSession.line.comPort, k.port) << folder << "/" << file;
      EXPECT_EQ(doorSession.node.nodeNumber, k.node) << folder << "/" << file;
      EXPECT_EQ(doorSession.caller.userName.str(), k.name)
          << folder << "/" << file;
      EXPECT_EQ(doorSession.line.localMode, k.local) << folder << "/" << file;
    }
  }
  // Without this, a corpus directory that is empty or cannot be listed would pass with nothing
  // read, as the loop would just run zero times.
  EXPECT_GT(read, 0) << "no DOOR.SYS, DORINFO1.DEF or DOOR32.SYS under "
                     << root;
}

}  // namespace
