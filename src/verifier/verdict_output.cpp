// SPDX-License-Identifier: MIT
#include "verifier/verdict_output.h"

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

#include "door/drop_file.h"
#include "door/session.h"
#include "platform/file_replace.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "platform/system.h"
#include "platform/text_files.h"
#include "support/text.h"
#include "terminal/cp437.h"
#include "verifier/caller_record.h"

namespace {

// DOOR.SYS lines the BBS reads back: the home (voice) and data phones and
// the security level.
constexpr int doorSysVoiceLine = 12;
constexpr int doorSysDataLine = 13;
constexpr int doorSysLevelLine = 15;

// The result file's layout; a change that drops or retypes a key gets a new
// number.
constexpr int resultFormat = 1;

// Text files the door rewrites are small; one larger is no drop file.
constexpr std::size_t textFileLimit = 1 << 20;

// What the run stored in the user record goes to the BBS too, even when
// the record held it already: the BBS's own value may differ (a record left
// restricted by an earlier run, a BBS that keeps its own level).
bool levelChanged() { return verdict.levelStored; }
bool voiceChanged() { return verdict.voicePhoneStored; }
bool dataChanged() { return verdict.dataPhoneStored; }

// A file the end step could not write: the sysop hears of it, and a run
// that was ending well ends with the failure's code.
void reportWriteFailure(ProgramEnd& end, std::string_view what,
                        std::string_view path, int dosError) {
  std::string message = "cannot write ";
  message += what;
  message += " ";
  message += path;
  message += " (error ";
  message += std::to_string(dosError);
  message += ")";
  writeLocal(message + "\r\n");
  reportStartupFailure(doorSession.node.nodeNumber, message);
  if (end.code == ExitCode::normal) end.code = runtimeErrorExitCode(dosError);
}

enum class WholeFile { read, tooLarge, failed };

WholeFile readWholeFile(std::string_view dosPath, std::string& content,
                        int& dosError) {
  int fd = -1;
  if (!hostOpenRead(dosPath, fd)) {
    dosError = exitNumber(ExitCode::fileNotFound);
    return WholeFile::failed;
  }
  content.clear();
  WholeFile result = WholeFile::failed;
  uint8_t buffer[4096];
  for (;;) {
    std::size_t count = 0;
    if (!hostRead(fd, buffer, sizeof buffer, count, dosError)) break;
    if (count == 0) {
      result = WholeFile::read;
      break;
    }
    content.append(reinterpret_cast<const char*>(buffer), count);
    if (content.size() > textFileLimit) {
      result = WholeFile::tooLarge;
      break;
    }
  }
  int ignored = 0;
  hostClose(fd, ignored);
  return result;
}

// DOOR.SYS as the BBS reads it back: the new level on line 15 and a
// confirmed number on line 12 or 13, every other byte as the BBS wrote it.
void writeDoorSys(ProgramEnd& end) {
  if (doorSession.node.dropFileType != DropFileType::doorSys) return;
  if (!levelChanged() && !voiceChanged() && !dataChanged()) return;
  const std::string path(dropFileReadPath().view());
  if (path.empty()) return;
  std::string content;
  int dosError = 0;
  switch (readWholeFile(path, content, dosError)) {
    case WholeFile::read:
      break;
    case WholeFile::tooLarge:
      // No BBS writes such a DOOR.SYS, nor reads one back.
      writeLocal("DOOR.SYS is too large to take the verdict\r\n");
      return;
    case WholeFile::failed:
      reportWriteFailure(end, "DOOR.SYS", path, dosError);
      return;
  }
  bool complete = true;
  if (voiceChanged()) {
    complete &= replaceTextLine(content, doorSysVoiceLine,
                                verdict.voicePhoneAfter.view());
  }
  if (dataChanged()) {
    complete &= replaceTextLine(content, doorSysDataLine,
                                verdict.dataPhoneAfter.view());
  }
  if (levelChanged()) {
    complete &= replaceTextLine(content, doorSysLevelLine,
                                intToStr(verdict.levelAfter).view());
  }
  // A DOOR.SYS too short to hold the lines is not the BBS's to read back.
  if (!complete) return;
  if (!hostReplaceFile(path, content, dosError)) {
    reportWriteFailure(end, "DOOR.SYS", path, dosError);
  }
}

// Synchronet reads a changed level back from MODUSER.DAT in the node
// directory for every drop-file type but DOOR.SYS and DORINFO (those it
// reads back themselves): line 1 the credits to add, line 2 the level.
void writeModUserDat(ProgramEnd& end) {
  const DropFileType type = doorSession.node.dropFileType;
  if (type == DropFileType::doorSys || type == DropFileType::dorinfo) return;
  if (!levelChanged()) return;
  std::string nodeDirectory;
  if (!environmentValue("SBBSNODE", nodeDirectory) || nodeDirectory.empty()) {
    return;
  }
  if (nodeDirectory.back() != '/') nodeDirectory += '/';
  const std::string path = nodeDirectory + "MODUSER.DAT";
  std::string content = "0\r\n";
  content += intToStr(verdict.levelAfter).view();
  content += "\r\n";
  int dosError = 0;
  if (!hostReplaceFile(path, content, dosError)) {
    reportWriteFailure(end, "MODUSER.DAT", path, dosError);
  }
}

void writeResult(ProgramEnd& end, const std::string& path) {
  // The help screen is no run.
  if (verdict.outcome == Outcome::none) return;
  int dosError = 0;
  if (!hostReplaceFile(path, verdictJson(verdict), dosError)) {
    reportWriteFailure(end, "the result file", path, dosError);
  }
}

std::string isoTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A text of the BBS's (code page 437) as JSON wants it, in UTF-8.
nlohmann::json textValue(std::string_view text) {
  return cp437ToUtf8(text);
}

nlohmann::json textOrNull(std::string_view text) {
  return text.empty() ? nlohmann::json(nullptr) : textValue(text);
}

nlohmann::json recordValues(std::string_view voice, std::string_view data,
                            uint16_t level) {
  return {{"voice", textValue(voice)},
          {"data", textValue(data)},
          {"level", level}};
}

}  // namespace

VerdictOptions readVerdictOptions(const std::vector<std::string>& arguments) {
  VerdictOptions options;
  for (const std::string& word : arguments) {
    std::string_view option = word;
    if (option.starts_with("--result=")) {
      options.resultPath = std::string(option.substr(9));
    } else if (option == "--verdict-exit") {
      options.verdictExit = true;
    }
  }
  return options;
}

ExitCode verdictExitCode(const Verdict& verdict, const ProgramEnd& end) {
  if (end.code != ExitCode::normal) return end.code;
  if (end.hangUp) return ExitCode::verdictHangUp;
  switch (verdict.outcome) {
    case Outcome::updated: return ExitCode::verdictUpdated;
    case Outcome::restricted:
    case Outcome::badName: return ExitCode::verdictRestricted;
    default: return end.code;
  }
}

bool replaceTextLine(std::string& content, int line, std::string_view text) {
  std::size_t start = 0;
  for (int current = 1; current < line; ++current) {
    const std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) return false;
    start = end + 1;
    if (content[end] == '\r' && start < content.size() &&
        content[start] == '\n') {
      ++start;
    }
  }
  if (start >= content.size()) return false;
  std::size_t end = content.find_first_of("\r\n", start);
  if (end == std::string::npos) end = content.size();
  content.replace(start, end - start, text);
  return true;
}

std::string verdictJson(const Verdict& verdict) {
  nlohmann::json result = {
      {"format", resultFormat},
      {"outcome", outcomeWord(verdict.outcome)},
      {"hangup", verdict.hangUp},
      {"exit_code", verdict.exitCode},
      {"node", verdict.node},
      {"user",
       {{"name", textValue(verdict.userName)},
        {"number", verdict.userNumber == 0
                       ? nlohmann::json(nullptr)
                       : nlohmann::json(verdict.userNumber)}}},
      {"number", textOrNull(verdict.callerNumber)},
      {"delivered", textOrNull(verdict.numberDelivered)},
      {"before", nullptr},
      {"after", nullptr},
      {"started", isoTime(verdict.startedAt)},
      {"time", isoTime(verdict.endedAt)},
  };
  if (verdict.recordRead) {
    result["before"] = recordValues(verdict.voicePhoneBefore,
                                    verdict.dataPhoneBefore,
                                    verdict.levelBefore);
    result["after"] = recordValues(verdict.voicePhoneAfter,
                                   verdict.dataPhoneAfter, verdict.levelAfter);
  }
  return result.dump(2) + "\n";
}

void endVerifierRun(ProgramEnd& end) {
  completeVerdict(end);
  const VerdictOptions options = readVerdictOptions(launchOptions.arguments);
  if (options.verdictExit) end.code = verdictExitCode(verdict, end);
  writeDoorSys(end);
  writeModUserDat(end);
  verdict.exitCode = exitNumber(end.code);
  if (!options.resultPath.empty()) writeResult(end, options.resultPath);
  if (callerRecordStore.runEnded) callerRecordStore.runEnded(verdict);
}
