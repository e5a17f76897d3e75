// SPDX-License-Identifier: MIT
#include "door/drop_file.h"

#include <cstdio>
#include <string>
#include <vector>
#include <string_view>

#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/launch_options.h"
#include "support/bounded_text.h"
#include "support/files.h"
#include "support/text.h"

namespace {

std::string nextLine(TextFile& file) {
  std::string line;
  readLine(file, line, 255);
  return line;
}

int32_t nextNumber(TextFile& file) { return strToInt(nextLine(file)); }

// The caller's minutes, held to 0..32767. BBSes write 65535 (or more) for
// unlimited time; keeping the low 16 bits would turn that into minutes below
// zero and end the call at once. A decimal value past the 32-bit range
// counts as the largest, not as unreadable.
int16_t nextMinutes(TextFile& file) {
  constexpr int32_t mostMinutes = 32767;
  const std::string line = nextLine(file);
  std::size_t at = line.find_first_not_of(' ');
  int32_t value = strToInt(line);
  if (value == 0 && at != std::string::npos) {
    if (line[at] == '+') ++at;
    const bool digits = at < line.size() &&
                        line.find_first_not_of("0123456789", at) ==
                            std::string::npos;
    if (digits && line.find_first_not_of('0', at) != std::string::npos) {
      value = mostMinutes;
    }
  }
  if (value < 0) return 0;
  return static_cast<int16_t>(value > mostMinutes ? mostMinutes : value);
}

void skipLines(TextFile& file, int count) {
  for (int i = 0; i < count; i++) nextLine(file);
}

// The 4th character of a line such as "COM1:" as a digit; 0 otherwise.
uint8_t portFromFourthCharacter(const std::string& line) {
  if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
  return static_cast<uint8_t>(line[3] - '0');
}

// A port or rate of 0 means a local caller, except on links that carry the
// caller whatever the drop file says (telnet BBSes write 0 there).
void localByZero(int32_t value) {
  if (value == 0 && !linkIgnoresPortZero()) doorSession.line.localMode = true;
}

void readPortLine(TextFile& file) {
  doorSession.line.comPort = portFromFourthCharacter(nextLine(file));
  localByZero(doorSession.line.comPort);
}

void storeRate(int32_t rate) {
  doorSession.line.baudRate = rate;
  localByZero(rate);
}

void readVivid(TextFile& file) {
  doorSession.caller.userRecordNumber = static_cast<uint16_t>(nextNumber(file));
  doorSession.caller.userName = nextLine(file);
  doorSession.caller.altUserName = nextLine(file);
  doorSession.caller.userLocation = nextLine(file);
  skipLines(file, 1);
  doorSession.time.timeLimitMinutes = nextMinutes(file);
  doorSession.caller.securityLevel = static_cast<uint16_t>(nextNumber(file));
  skipLines(file, 2);
  doorSession.line.comPort = static_cast<uint8_t>(nextNumber(file));
  localByZero(doorSession.line.comPort);
  storeRate(nextNumber(file));
  doorSession.line.portBaudRate = nextNumber(file);
  doorSession.caller.userPhone = nextLine(file);
  doorSession.caller.birthDate = nextLine(file);
}

void readDorinfo(TextFile& file) {
  skipLines(file, 3);
  readPortLine(file);
  storeRate(strToInt(firstWord(nextLine(file))));
  doorSession.line.portBaudRate = 38400;
  skipLines(file, 1);
  doorSession.caller.userName = nextLine(file);
  std::string lastName = nextLine(file);
  // A BBS that keeps one name writes it as both first and last name: it is
  // the caller's one name, not a name said twice.
  if (!lastName.empty() &&
      !(upperCase(lastName) == upperCase(doorSession.caller.userName.view()))) {
    Text fullName = doorSession.caller.userName;
    fullName += " ";
    fullName += lastName;
    doorSession.caller.userName = fullName;
  }
  doorSession.caller.userLocation = nextLine(file);
  skipLines(file, 1);
  doorSession.caller.securityLevel = static_cast<uint16_t>(nextNumber(file));
  doorSession.time.timeLimitMinutes = nextMinutes(file);
}

// Skips |count| lines, each only while the file has not ended.
void skipWhileNotEnded(TextFile& file, int count) {
  for (int i = 0; i < count && !atEndOfFile(file); i++) nextLine(file);
}

void readDoorSys(TextFile& file) {
  readPortLine(file);
  storeRate(nextNumber(file));
  skipLines(file, 1);
  doorSession.node.nodeNumber = static_cast<uint8_t>(nextNumber(file));
  doorSession.line.portBaudRate = nextNumber(file);
  skipLines(file, 4);
  doorSession.caller.userName = nextLine(file);
  doorSession.caller.userLocation = nextLine(file);
  doorSession.caller.userPhone = nextLine(file);
  doorSession.caller.userDataPhone = nextLine(file);
  skipLines(file, 1);
  doorSession.caller.securityLevel = static_cast<uint16_t>(nextNumber(file));
  skipLines(file, 3);
  doorSession.time.timeLimitMinutes = nextMinutes(file);

  // Short (19-line) and long (32-line and more) files are both in use.
  if (atEndOfFile(file)) return;
  skipWhileNotEnded(file, 6);
  if (atEndOfFile(file)) return;
  doorSession.caller.userRecordNumber = static_cast<uint16_t>(nextNumber(file));
  skipWhileNotEnded(file, 5);
  if (atEndOfFile(file)) return;
  doorSession.caller.birthDate = nextLine(file);
  // The 52-line form has the alias on line 36.
  skipWhileNotEnded(file, 3);
  if (!atEndOfFile(file)) doorSession.caller.altUserName = nextLine(file);
}

Text linkNote;

// A line with its blanks around it taken off.
std::string_view trimmed(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return line.substr(start, line.find_last_not_of(' ') - start + 1);
}

// DOOR32.SYS comm types: 0 local, 1 serial, 2 telnet; -1 for any other
// line, which names no link the door knows.
int commTypeOf(std::string_view line) {
  const std::string_view type = trimmed(line);
  if (type == "0" || type == "1" || type == "2") return type[0] - '0';
  return -1;
}

// A line of DOOR32.SYS as the activity log shows it: blanks around it
// taken off, at most 20 characters, control bytes as '?'; "(none)" for an
// empty one.
std::string shownField(std::string_view line) {
  std::string shown(trimmed(line).substr(0, 20));
  if (shown.empty()) return "(none)";
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// DOOR32.SYS: the comm type and handle choose the caller's line, unless the
// command line did; its rate never means local mode. A field the door
// cannot use keeps what it had: a node outside 1-255 (missing, 0, or a
// file that ended early) keeps the command line's, and a comm type other
// than 0, 1 or 2 puts the caller on standard input and output, as a handle
// that is no line does.
void readDoor32(TextFile& file) {
  const std::string commTypeLine = nextLine(file);
  const std::string handleLine = nextLine(file);
  const int commType = commTypeOf(commTypeLine);
  const int32_t handle = strToInt(handleLine);
  doorSession.line.baudRate = nextNumber(file);
  doorSession.line.portBaudRate = doorSession.line.baudRate;
  skipLines(file, 1);
  doorSession.caller.userRecordNumber = static_cast<uint16_t>(nextNumber(file));
  doorSession.caller.userName = nextLine(file);
  doorSession.caller.altUserName = nextLine(file);
  doorSession.caller.securityLevel = static_cast<uint16_t>(nextNumber(file));
  doorSession.time.timeLimitMinutes = nextMinutes(file);
  skipLines(file, 1);
  const int32_t node = nextNumber(file);
  if (node >= 1 && node <= 255) {
    doorSession.node.nodeNumber = static_cast<uint8_t>(node);
  }

  if (commType == 0 && !linkOptionGiven()) {
    doorSession.line.comPort = 0;
    doorSession.line.localMode = true;
    return;
  }
  doorSession.line.comPort = 1;
  if (!adoptInheritedLink(commType, handle)) {
    linkNote = "DOOR32.SYS Comm Type ";
    linkNote += shownField(commTypeLine);
    linkNote += " Handle ";
    linkNote += shownField(handleLine);
    linkNote += " Unusable, Caller on Standard Input/Output";
  }
}

}  // namespace

const Text& dropFileLinkNote() { return linkNote; }

namespace {

// The one-character DORINFO names some BBSes give nodes from 10 up: the
// node in hex (Synchronet: DORINFOA.DEF for node 10, DORINFO24.DEF for
// node 36), then "0" for 10 and a-z for 11-36 (ENiGMA). Below 10 both are
// the decimal name. In the order they are looked for, after the decimal
// name.
std::vector<std::string> dorinfoNodeNames(int node) {
  std::vector<std::string> names = {std::to_string(node)};
  if (node < 10) return names;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(node));
  names.emplace_back(hex);
  if (node == 10) names.emplace_back("0");
  if (node >= 11 && node <= 36) {
    names.emplace_back(1, static_cast<char>('a' + (node - 11)));
  }
  return names;
}

// The drop file's names for |type|, in the directory of the session, each
// as written (the platform finds it without regard to case, the name as
// written first).
std::vector<std::string> dropFileNames(DropFileType type) {
  const std::string directory(doorSession.node.dropFilePath.view());
  const std::string node = std::to_string(doorSession.node.nodeNumber);
  switch (type) {
    case DropFileType::vivid:
      return {directory + "VIVID" + node + ".SYS"};
    case DropFileType::dorinfo: {
      std::vector<std::string> paths;
      for (const std::string& name :
           dorinfoNodeNames(doorSession.node.nodeNumber)) {
        paths.push_back(directory + "DORINFO" + name + ".DEF");
      }
      return paths;
    }
    case DropFileType::door32:
      return {directory + "DOOR32.SYS"};
    case DropFileType::doorSys:
    default:
      return {directory + "DOOR.SYS"};
  }
}

// The part of |path| after its directory.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void endOnMissingDropFile(const std::vector<std::string>& names) {
  std::string message = "|03u|11nable to find |15";
  message += hostPathForMessages(names.front());
  for (std::size_t i = 1; i < names.size(); i++) {
    message += i == 1 ? " |03(|11nor " : ", ";
    message += baseName(names[i]);
  }
  if (names.size() > 1) message += "|03)";
  message += "\r\n";
  endStartup(message, ExitCode::dropFileMissing);
}

// The drop file the run read, as found.
PathText readPath;

}  // namespace

const PathText& dropFileReadPath() { return readPath; }

void readDropFile(DropFileType type) {
  // --dropfile=PATH names the file itself, whatever its name and folder.
  const std::vector<std::string> names =
      launchOptions.dropFile.empty()
          ? dropFileNames(type)
          : std::vector<std::string>{launchOptions.dropFile};
  std::string fileName;
  for (const std::string& name : names) {
    if (fileExists(name)) {
      fileName = name;
      break;
    }
  }
  if (fileName.empty()) endOnMissingDropFile(names);

  TextFile file;
  openForReading(file, fileName);
  readPath = fileName;
  switch (type) {
    case DropFileType::vivid:
      readVivid(file);
      break;
    case DropFileType::dorinfo:
      readDorinfo(file);
      break;
    case DropFileType::door32:
      readDoor32(file);
      break;
    case DropFileType::doorSys:
    default:
      readDoorSys(file);
      break;
  }
  closeFile(file);
}
