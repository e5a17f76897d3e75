#include "door/input.h"

#include "door/chat.h"
#include "door/output.h"
#include "door/session.h"
#include "door/status_line.h"
#include "platform/platform.h"
#include "serial/fossil.h"
#include "support/multitasker.h"
#include "support/text.h"

namespace {

constexpr uint8_t escape = 27;
constexpr uint8_t deleteCharacter = 127;

// PC scan codes of the extended keys the door knows.
constexpr uint8_t scanAltC = 46;
constexpr uint8_t scanAltH = 35;
constexpr uint8_t scanAltK = 37;
constexpr uint8_t scanAltZ = 44;
constexpr uint8_t scanUp = 72;
constexpr uint8_t scanDown = 80;
constexpr uint8_t scanLeft = 75;
constexpr uint8_t scanRight = 77;
constexpr uint8_t scanHome = 71;
constexpr uint8_t scanEnd = 79;
constexpr uint8_t scanDelete = 83;

// How long the caller's terminal gets for each part of a cursor-key
// sequence before a lone ESC or "[" is taken as it stands.
constexpr int sequencePauseMs = 60;
constexpr int sequencePauses = 4;

// True when a caller character or a local key is waiting; then the
// activity clock moves to now.
bool inputWaiting() {
  bool waiting = (!doorSession.localMode && fossilInputReady()) ||
                 devices.console.keyWaiting();
  if (waiting) {
    int hour = 0, minute = 0, second = 0;
    devices.clock.readTime(hour, minute, second);
    doorSession.lastActivityHour = static_cast<uint16_t>(hour);
    doorSession.lastActivityMinute = static_cast<uint16_t>(minute);
    doorSession.lastActivitySecond = static_cast<uint16_t>(second);
  }
  return waiting;
}

void clearKeyFlags() {
  doorSession.keyUp = false;
  doorSession.keyDown = false;
  doorSession.keyLeft = false;
  doorSession.keyRight = false;
  doorSession.keyHome = false;
  doorSession.keyEnd = false;
  doorSession.keyDelete = false;
  doorSession.chatEnded = false;
}

// An extended key that is neither a command nor a cursor key stays its scan
// code.
uint8_t mapCursorScanCode(uint8_t scanCode) {
  switch (scanCode) {
    case scanUp: doorSession.keyUp = true; return 0;
    case scanDown: doorSession.keyDown = true; return 0;
    case scanLeft: doorSession.keyLeft = true; return 0;
    case scanRight: doorSession.keyRight = true; return 0;
    case scanHome: doorSession.keyHome = true; return 0;
    case scanEnd: doorSession.keyEnd = true; return 0;
    case scanDelete: doorSession.keyDelete = true; return 0;
    default: return scanCode;
  }
}

// The caller's cursor keys arrive as ESC "[" and a letter; the pauses give a
// slow line time to deliver the rest before ESC counts as a key of its own.
uint8_t readCallerEscape() {
  // The pause itself gives the processor away; releasing the time slice as
  // well would block for up to 100 ms more each time.
  for (int i = 0; i < sequencePauses; i++) {
    if (!inputWaiting()) devices.clock.waitMs(sequencePauseMs);
  }
  if (!fossilInputReady()) return escape;
  uint8_t key = fossilReceive();
  if (key != '[') return key;

  for (int i = 0; i < sequencePauses; i++) {
    if (!fossilInputReady()) devices.clock.waitMs(sequencePauseMs);
  }
  if (fossilInputReady()) key = fossilReceive();

  switch (key) {
    case 'A': doorSession.keyUp = true; return 0;
    case 'B': doorSession.keyDown = true; return 0;
    case 'C': doorSession.keyRight = true; return 0;
    case 'D': doorSession.keyLeft = true; return 0;
    case 'H': doorSession.keyHome = true; return 0;
    case 'K': doorSession.keyEnd = true; return 0;
    default: return key;
  }
}

[[noreturn]] void hangUp() {
  doorSession.hangUpRequested = true;
  if (doorSession.localMode) endProgram(0);

  fossilSetDtr(false);
  devices.clock.waitMs(2000);
  // A modem that kept the line despite DTR is told to hang up in words.
  if (fossilCarrier()) {
    sendToCaller("+++");
    devices.clock.waitMs(1000);
    sendToCaller("ATH0\r");
    devices.clock.waitMs(1000);
  }
  fossilSetDtr(false);
  endProgram(0);
}

}  // namespace

uint8_t readKey() {
  for (;;) {
    clearKeyFlags();

    for (;;) {
      checkSessionTime();
      if (carrierLost()) endOnCarrierLoss();
      if (keyWaiting()) break;
    }
    if (carrierLost()) endOnCarrierLoss();

    uint8_t key = 0;
    doorSession.localKey = devices.console.keyWaiting();
    if (doorSession.localKey) {
      key = devices.console.readKey();
    } else if (!doorSession.localMode) {
      key = fossilReceive();
    }

    if (key == deleteCharacter) doorSession.keyDelete = true;

    if (key == 0 && doorSession.localKey) {
      key = devices.console.readKey();
      handleSysopKey(key);
      if (doorSession.sysopKeyHandled) {
        key = 0;
        // The command is the sysop's business: the code that asked for a
        // key goes on waiting, except inside a chat, which must see it.
        if (!doorSession.inChat) continue;
      }
      if (carrierLost()) endOnCarrierLoss();
      key = mapCursorScanCode(key);
    }

    if (key == deleteCharacter) key = 0;

    if (key == escape && !doorSession.localKey) key = readCallerEscape();

    return key;
  }
}

bool keyWaiting() {
  if (inputWaiting()) return true;
  releaseTimeSlice();
  return false;
}

bool carrierLost() {
  // In local mode the person at the sysop's terminal is the caller: that
  // terminal hanging up ends the session as a lost carrier does.
  if (doorSession.localMode) {
    return doorSession.hangUpRequested || hangUpReceived();
  }
  return !fossilCarrier();
}

void endOnCarrierLoss() {
  // SIGTERM or SIGINT that came with the hang-up, or before the door saw
  // it, ends the run as the signal: the BBS asked for that ending.
  endOnTerminateSignal();
  printLocalPiped(
      "|03c|11arrier |03d|11ropped, |03r|11eturning |03t|11o |03b|11bs "
      "|08...\r\n");
  releaseTimeSlice();
  endProgram(10);
}

void checkSessionTime() {
  int16_t left = minutesLeft();
  if (left <= 0) {
    printPipedLine(doorSession.timeUpMessage);
    ringBell();
    endProgram(0);
  }

  int hour = 0, minute = 0, second = 0;
  devices.clock.readTime(hour, minute, second);
  ElapsedTime idle =
      elapsedTime(hour, minute, second, doorSession.lastActivityHour,
                  doorSession.lastActivityMinute,
                  doorSession.lastActivitySecond);
  if (idle.hours * 60 + idle.minutes >= doorSession.inactivityMinutes) {
    printPipedLine(doorSession.inactivityMessage);
    ringBell();
    endProgram(0);
  }

  if (left != doorSession.shownTimeLeft) {
    if (doorSession.statusLineEnabled && !doorSession.sysopHelpShown) {
      refreshTimeLeft(left);
    }
    doorSession.shownTimeLeft = left;
  }
}

void handleSysopKey(uint8_t scanCode) {
  doorSession.sysopKeyHandled = false;
  switch (scanCode) {
    case scanAltC:
      doorSession.sysopKeyHandled = true;
      if (doorSession.inChat) {
        doorSession.chatEndRequested = true;
      } else {
        sysopChat();
      }
      break;
    case scanAltH:
      hangUp();
    case scanAltK:
      printPipedLine(doorSession.returnMessage);
      endProgram(69);
    case scanAltZ:
      if (doorSession.sysopHelpShown) {
        drawStatusLine(true);
        doorSession.sysopHelpShown = false;
      } else {
        showSysopHelp();
      }
      doorSession.sysopKeyHandled = true;
      break;
    default:
      break;
  }
}
