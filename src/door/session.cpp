#include "door/session.h"

#include "door/startup.h"
#include "door/status_line.h"
#include "platform/platform.h"
#include "screen/text_screen.h"
#include "serial/fossil.h"
#include "support/multitasker.h"
#include "support/text.h"

DoorSession doorSession;

void clearDoorSession() { doorSession = DoorSession{}; }

void setDoorDefaults() {
  setExitHook(doorExitHook);
  doorSession.shortName = "NODE1";
  doorSession.doorTitle = "Generic Door";
  doorSession.sysopChatForeground = 15;
  doorSession.sysopChatBackground = 0;
  doorSession.userChatForeground = 7;
  doorSession.userChatBackground = 0;
  doorSession.statusBackground = 1;
  doorSession.statusFrameColor = 8;
  doorSession.statusTextColor = 7;
  doorSession.statusHighlightColor = 15;
  doorSession.sysopName = "SysOp";
  doorSession.bbsName = "BBS";
  doorSession.statusLineEnabled = true;
  doorSession.pausePrompt = "|08[|03p|11aused|08]";
  doorSession.morePrompt = "|08-|07- M|15ore [Y/n]?";
  doorSession.timeUpMessage =
      "|07S|15orry, time's up!  |07R|15eturning to BBS ...";
  doorSession.inactivityMessage =
      "|03i|11nactivity |03t|11imeout, hanging up ...";
  doorSession.inactivityMinutes = 5;
  doorSession.sysopHelpShown = false;
  doorSession.returnMessage = "|08% |07returning to bbs |08%";
  doorSession.yesSelectedBar = "|00|B7 Yes |B0|08 No ";
  doorSession.noSelectedBar = "|08|B0 Yes |B7|00 No |B0|07";
  doorSession.fossilActive = false;
}

namespace {

// The session in one line for `tolven --list`: the caller and the time left.
std::string describeSession() {
  std::string text(doorSession.userName.view());
  text += ", ";
  text += intToStr(minutesLeft()).view();
  text += " minutes left";
  return text;
}

}  // namespace

void startDoor() {
  detectMultitasker();

  int hour = 0, minute = 0, second = 0;
  devices.clock.readTime(hour, minute, second);
  doorSession.startHour = static_cast<uint16_t>(hour);
  doorSession.startMinute = static_cast<uint16_t>(minute);
  doorSession.startSecond = static_cast<uint16_t>(second);
  devices.clock.readTime(hour, minute, second);
  doorSession.lastActivityHour = static_cast<uint16_t>(hour);
  doorSession.lastActivityMinute = static_cast<uint16_t>(minute);
  doorSession.lastActivitySecond = static_cast<uint16_t>(second);
  doorSession.shownTimeLeft = 0;

  readCommandLine();
  readDoorConfig();
  if (doorSession.localLogin) {
    loginLocally();
  } else {
    readDropFile(doorSession.dropFileType);
  }
  if (!doorSession.localMode) startFossil();

  clearWindow();
  if (doorSession.statusLineEnabled) drawStatusLine(true);
  openAttachPoint(doorSession.nodeNumber, describeSession);
}

int16_t minutesLeft() {
  int hour = 0, minute = 0, second = 0;
  devices.clock.readTime(hour, minute, second);
  ElapsedTime elapsed =
      elapsedTime(hour, minute, second, doorSession.startHour,
                  doorSession.startMinute, doorSession.startSecond);
  return static_cast<int16_t>(doorSession.timeLimitMinutes -
                              (elapsed.hours * 60 + elapsed.minutes));
}

void doorExitHook() {
  if (!doorSession.localMode && doorSession.fossilActive) fossilClose();
}
