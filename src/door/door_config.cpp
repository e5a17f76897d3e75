// SPDX-License-Identifier: MIT
#include "door/door_config.h"

#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/exit_code.h"
#include "support/bounded_text.h"
#include "support/files.h"
#include "support/text.h"

void readDoorConfig() {
  // The name is not cut to 20 characters: a long short name would lose
  // ".CFG", and lines 5-14 are read from the uncut name, so both readers
  // must name the same file.
  Text fileName = doorSession.node.shortName;
  fileName += intToStr(doorSession.node.nodeNumber);
  fileName += ".CFG";

  if (!fileExists(fileName)) {
    Text message = "|03u|11nable to find |07";
    message += fileName;
    message += "|11!\r\n";
    endStartup(message, ExitCode::doorConfigMissing);
  }

  TextFile file;
  openForReading(file, fileName);
  // Line 2, the directory, takes a Linux path; the others keep 60
  // characters.
  PathText lines[4];
  for (PathText& line : lines) {
    if (atEndOfFile(file)) {
      closeFile(file);
      endStartup("|03n|11ot enough lines in .cfg file!  read the docs!\r\n",
                 ExitCode::doorConfigInvalid);
    }
    readLine(file, line);
  }
  closeFile(file);
  for (int i : {0, 2, 3}) lines[i] = BoundedText<60>(lines[i]);

  int32_t type = strToInt(lines[0]);
  if (type < 1 || type > 4) {
    endStartup("|03i|11nvalid drop file type on line 1 of config file!\r\n",
               ExitCode::doorConfigInvalid);
  }

  PathText directory = lines[1];
  if (directory.empty() || directory.back() != '\\') directory += '\\';

  doorSession.node.dropFileType = static_cast<DropFileType>(type);
  // readCommandLine stores a /P directory, never an empty one; the session
  // starts with none.
  if (doorSession.node.dropFilePath.empty())
    doorSession.node.dropFilePath = directory;
  doorSession.node.sysopName = lines[2];
  doorSession.node.bbsName = lines[3];
}
