// SPDX-License-Identifier: MIT
#include "verifier/verifier_config.h"

#include "door/output.h"
#include "door/session.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/verifier_state.h"

namespace {

// A directory line names a prefix: it must end in a backslash. An empty
// line is the node's own directory (the current one), never the root.
PathText asDirectory(PathText line) {
  // The test for empty comes first because an empty text has no last character. A path written
  // with slashes gets a backslash too: "/home/bbs/logs" becomes "/home/bbs/logs\".
  if (!line.empty() && line.back() != '\\') line += '\\';
  return line;
}

}  // namespace

// The number is not padded, so short name "TOLVE" and node 12 give "TOLVE12.CFG". No directory is
// put in front: the file is looked for in the current one.
Text verifierConfigName() {
  Text name = doorSession.node.shortName;
  name += intToStr(doorSession.node.nodeNumber).view();
  name += ".CFG";
  return name;
}

void readVerifierConfig() {
  const Text name = verifierConfigName();
  if (!fileExists(name)) {
    Text message = "|03u|11nable to find |15";
    message += name.view();
    message += "\r\n";
    // The report gets the text without its colour codes; the screen line below keeps them.
    reportStartupFailure(doorSession.node.nodeNumber, stripPipeCodes(message));
    printPipedLine(message);
    errorBeep();
    endProgram(ExitCode::verifierConfigMissing);
  }

  TextFile file;
  openForReading(file, name);
  parseVerifierConfig(file, verifierConfig);
  closeFile(file);
}

void parseVerifierConfig(TextFile& file, VerifierConfig& config) {
  Text skipped;
  for (int line = 1; line <= 4; ++line) readLine(file, skipped);
  PathText callerIdFile, unusedDirectory, logDirectory, userDirectory;
  Text checkedPhone, areaCode, restrictedLevel, unused13, unused14;
  BoundedText<15> phoneMask;
  readLine(file, callerIdFile);
  // Read just to keep the count: without it each later setting would come from the line before its
  // own.
  readLine(file, unusedDirectory);
  readLine(file, logDirectory);
  readLine(file, userDirectory);
  readLine(file, checkedPhone);
  readLine(file, phoneMask);
  readLine(file, areaCode);
  readLine(file, restrictedLevel);
  readLine(file, unused13);
  readLine(file, unused14);

  config.callerIdFile = callerIdFile;
  config.logDirectory = asDirectory(logDirectory);
  config.userFileDirectory = asDirectory(userDirectory);
  config.areaCode = areaCode;
  config.restrictedLevel = restrictedLevel;
  config.phoneMask = upperCase(phoneMask);
  const Text phone = upperCase(checkedPhone);
  if (phone == "VOICE") {
    config.checkedPhone = "V";
  } else if (phone == "DATA") {
    config.checkedPhone = "D";
  } else {
    // Also undoes an earlier "V" or "D". With an empty value verifyCaller has no number to
    // compare, so a caller who is not a VIP is asked about whatever number came.
    config.checkedPhone.clear();
  }
}
