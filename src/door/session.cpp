// SPDX-License-Identifier: MIT
#include "door/session.h"

#include "attach/server.h"
#include "door/command_line.h"
#include "door/door_config.h"
#include "door/drop_file.h"
#include "door/hang_up_file.h"
#include "door/input.h"
#include "door/link_start.h"
#include "door/local_login.h"
#include "door/startup.h"
#include "door/status_line.h"
#include "door/time_left.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/startup_report.h"
#include "screen/text_screen.h"
#include "support/text.h"

// Holds the door's single session record and takes the door from its defaults through start-up to
// its end step. setDoorDefaults has to run before startDoor, because it installs the end step and
// stores values that start-up may then replace. startDoor works from the command line to the
// configuration, then to the drop file or the local login, and each stage relies on fields set by
// the one before. Any of them may end the program, so the end step must also cope with a line that
// was never opened.
DoorSession doorSession;

// The empty braces zero the numbers and flags as well, so no setting of an earlier session
// survives.
void clearDoorSession() { doorSession = DoorSession{}; }

void setDoorDefaults() {
  // The port is closed first and the BBS is told of a hang-up after that.
  setEndStep(EndLayer::door, [](ProgramEnd& end) {
    doorExitHook();
    tellBbsOfHangUp(end);
  });
  setOutputWaitHook(whileOutputWaits);
  doorSession.node.shortName = "NODE1";
  doorSession.node.doorTitle = "Generic Door";
  doorSession.chat.sysopChatForeground = 15;
  doorSession.chat.sysopChatBackground = 0;
  doorSession.chat.userChatForeground = 7;
  doorSession.chat.userChatBackground = 0;
  doorSession.status.statusBackground = 1;
  doorSession.status.statusFrameColor = 8;
  doorSession.status.statusTextColor = 7;
  doorSession.status.statusHighlightColor = 15;
  doorSession.node.sysopName = "SysOp";
  doorSession.node.bbsName = "BBS";
  doorSession.status.statusLineEnabled = true;
  doorSession.prompts.pausePrompt = "|08[|03p|11aused|08]";
  doorSession.prompts.morePrompt = "|08-|07- M|15ore [Y/n]?";
  doorSession.prompts.timeUpMessage =
      "|07S|15orry, time's up!  |07R|15eturning to BBS ...";
  doorSession.prompts.inactivityMessage =
      "|03i|11nactivity |03t|11imeout, hanging up ...";
  doorSession.time.inactivityMinutes = 5;
  doorSession.status.sysopHelpShown = false;
  doorSession.prompts.returnMessage = "|08% |07returning to bbs |08%";
  // Both bars cover the same nine columns, so one drawn from the same starting column fully
  // replaces the other.
  doorSession.prompts.yesSelectedBar = "|00|B7 Yes |B0|08 No ";
  doorSession.prompts.noSelectedBar = "|08|B0 Yes |B7|00 No |B0|07";
  doorSession.line.linkActive = false;
}

namespace {

// Local mode with no terminal of the sysop's has nobody to run for: it ends
// at once instead of waiting out the idle limit.
void endUnlessSysopTerminal(std::string_view why) {
  if (hasSysopTerminal()) return;
  std::string report(why);
  report += ", but the door has no terminal of the sysop's; a caller of the "
            "BBS needs --stdio or --socket=FD";
  endStartup("|03l|11ocal mode without a terminal!\r\n", ExitCode::portFailed,
             report);
}

// The session in one line for `tolven --list`: the caller and the time left.
std::string describeSession() {
  // Gives a line such as "Jo Caller, 45 minutes left". It is handed over as a function, so the
  // minutes are worked out when it is called.
  std::string text(doorSession.caller.userName.view());
  text += ", ";
  text += intToStr(minutesLeft()).view();
  text += " minutes left";
  return text;
}

}  // namespace

void startDoor() {
  doorSession.time.start = readClockTime();
  doorSession.time.lastActivity = readClockTime();
  // One reading serves both fields, so the session and the idle time count from the same moment.
  doorSession.time.startMs = doorSession.time.lastActivityMs =
      devices.clock.monotonicMs();
  doorSession.time.shownTimeLeft = 0;

  // The command line comes before the configuration because the node number is part of the
  // configuration file's name.
  readCommandLine();
  setReportNode(doorSession.node.nodeNumber);
  if (!launchOptions.optionError.empty()) {
    Text message = "|03";
    message += launchOptions.optionError;
    message += "\r\n";
    endStartup(message, ExitCode::doorConfigInvalid);
  }
  readDoorConfig();
  if (doorSession.line.localLogin) {
    endUnlessSysopTerminal("local mode (/L)");
    holdDrawing(false);
    loginLocally();
  } else {
    readDropFile(doorSession.node.dropFileType);
    // The drop file may have replaced the node number, so later reports need the new one.
    setReportNode(doorSession.node.nodeNumber);
    // Checked again here because the drop file can turn on local mode without /L.
    if (doorSession.line.localMode) {
      endUnlessSysopTerminal(
          "the drop file says local (port or rate 0, DOOR32.SYS comm type 0)");
    }
  }
  if (!doorSession.line.localMode) startLink();
  holdDrawing(false);

  // The window is cleared before the status line is drawn, so the clearing cannot remove it.
  clearWindow();
  if (doorSession.status.statusLineEnabled) drawStatusLine(true);
  // This comes last, when the node number is final and the caller's name and time are known.
  openAttachPoint(doorSession.node.nodeNumber, describeSession);
}

void doorExitHook() {
  // Both flags matter: start-up can end before the port is open, and local mode leaves the link
  // alone even with linkActive set.
  if (!doorSession.line.localMode && doorSession.line.linkActive)
    linkClose();
}
