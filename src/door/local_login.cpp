// SPDX-License-Identifier: MIT
#include "door/local_login.h"

#include <string>

#include "door/output.h"
#include "door/session.h"
#include "screen/text_screen.h"
#include "support/bounded_text.h"
#include "support/text.h"

namespace {

// A dark grey rule 78 characters wide: bullet, dash, 74 horizontal lines,
// dash, bullet (CP437 249 and 196).
void printRule() {
  // The colour code takes no column, so the visible width is 2 + 74 + 2 = 78.
  Text rule = "|08\xF9-";
  rule += repeatChar('\xC4', 74);
  rule += "-\xF9\r\n";
  printLocalPiped(rule);
}

}  // namespace

// Must run before startLink, which leaves the port alone when it finds localMode set.
void loginLocally() {
  clearWindow();
  printRule();
  printLocalPiped("  |07l|15ocal |07l|15ogin\r\n");
  printRule();
  consoleWriteText("\r\n");
  Text prompt = "|15e|07nter |15y|07our |15n|07ame |08(|07or <enter> for |15";
  prompt += doorSession.node.sysopName;
  // This dark grey carries over to the colon on the next line, which sets no colour of its own
  // before it.
  prompt += "|08\r\n";
  printLocalPiped(prompt);
  printLocalPiped(":|07");

  std::string line;
  readLocalLine(line, 255);
  // Nothing but an empty line takes the sysop's name; typed spaces are kept as a name. A line
  // longer than userName is cut when it is stored.
  if (line.empty()) {
    doorSession.caller.userName = doorSession.node.sysopName;
  } else {
    doorSession.caller.userName = line;
  }

  doorSession.caller.userRecordNumber = 1;
  doorSession.caller.altUserName = "SysOp";
  doorSession.caller.userLocation = "Somewhere";
  doorSession.time.timeLimitMinutes = 999;
  doorSession.line.comPort = 0;
  doorSession.line.baudRate = 0;
  doorSession.line.portBaudRate = 0;
  doorSession.caller.userPhone = "(000)000-0000";
  doorSession.caller.birthDate = "01/01/80";
  doorSession.line.localMode = true;
}
