// SPDX-License-Identifier: MIT
#include "door/session.h"

#include "door/command_line.h"
#include "door/door_config.h"
#include "door/drop_file.h"
#include "door/input.h"
#include "door/link_start.h"
#include "door/local_login.h"
#include "door/status_line.h"
#include "link/caller_link.h"
#include "platform/attach_point.h"
#include "platform/devices.h"
#include "platform/program.h"
#include "screen/text_screen.h"
#include "support/text.h"

DoorSession doorSession;

void clearDoorSession() { doorSession = DoorSession{}; }

void setDoorDefaults() {
  setEndStep(EndLayer::door, [](ProgramEnd&) { doorExitHook(); });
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
  doorSession.prompts.yesSelectedBar = "|00|B7 Yes |B0|08 No ";
  doorSession.prompts.noSelectedBar = "|08|B0 Yes |B7|00 No |B0|07";
  doorSession.line.linkActive = false;
}

namespace {

// The session in one line for `tolven --list`: the caller and the time left.
std::string describeSession() {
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
  doorSession.time.startMs = doorSession.time.lastActivityMs =
      devices.clock.monotonicMs();
  doorSession.time.shownTimeLeft = 0;

  readCommandLine();
  readDoorConfig();
  if (doorSession.line.localLogin) {
    loginLocally();
  } else {
    readDropFile(doorSession.node.dropFileType);
  }
  if (!doorSession.line.localMode) startLink();

  clearWindow();
  if (doorSession.status.statusLineEnabled) drawStatusLine(true);
  openAttachPoint(doorSession.node.nodeNumber, describeSession);
}

int16_t minutesLeft() {
  // The time of day may be stepped or jump an hour for daylight saving;
  // what the caller used is measured on the clock that only runs forward.
  // Seconds are dropped, so the minutes fall at each whole minute.
  const int64_t elapsedMinutes =
      (devices.clock.monotonicMs() - doorSession.time.startMs) / 60000;
  const int64_t left = doorSession.time.timeLimitMinutes - elapsedMinutes;
  return static_cast<int16_t>(left < -32768 ? -32768 : left);
}

void doorExitHook() {
  if (!doorSession.line.localMode && doorSession.line.linkActive)
    linkClose();
}
