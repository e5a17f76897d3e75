// SPDX-License-Identifier: MIT
#include "door/input.h"

#include <string_view>

#include "door/chat.h"
#include "door/output.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/time_left.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "support/clock_time.h"
#include "support/text.h"
#include "support/time_slice.h"
#include "terminal/control_chars.h"
#include "terminal/pc_keys.h"

namespace {

// How long the caller's terminal gets for each part of a cursor-key
// sequence before a lone ESC or "[" is taken as it stands.
constexpr int sequencePauseMs = 60;
constexpr int sequencePauses = 4;

// Local keys typed while output waited come first, in order.
bool localKeyWaiting() {
  return doorSession.keys.heldKeyCount > 0 || devices.console.keyWaiting();
}

uint8_t readLocalKey() {
  DoorSession::Keys& k = doorSession.keys;
  if (k.heldKeyCount == 0) return devices.console.readKey();
  const uint8_t key = k.heldKeys[0];
  k.heldKeyCount--;
  for (std::size_t i = 0; i < k.heldKeyCount; i++) {
    k.heldKeys[i] = k.heldKeys[i + 1];
  }
  return key;
}

// A key that does not fit is dropped whole, as a full keyboard buffer does.
void holdKey(const uint8_t* keys, std::size_t count) {
  DoorSession::Keys& k = doorSession.keys;
  if (k.heldKeyCount + count > sizeof k.heldKeys) return;
  for (std::size_t i = 0; i < count; i++) k.heldKeys[k.heldKeyCount++] = keys[i];
}

void showTimeLeft(int16_t left) {
  if (left == doorSession.time.shownTimeLeft) return;
  if (doorSession.status.statusLineEnabled &&
      !doorSession.status.sysopHelpShown) {
    refreshTimeLeft(left);
  }
  doorSession.time.shownTimeLeft = left;
}

// True when a caller character or a local key is waiting; then the
// activity clock moves to now.
bool inputWaiting() {
  bool waiting = (!doorSession.line.localMode && linkInputReady()) ||
                 localKeyWaiting();
  if (waiting) {
    doorSession.time.lastActivity = readClockTime();
    doorSession.time.lastActivityMs = devices.clock.monotonicMs();
  }
  return waiting;
}

void clearKeyFlags() {
  doorSession.keys.keyUp = false;
  doorSession.keys.keyDown = false;
  doorSession.keys.keyLeft = false;
  doorSession.keys.keyRight = false;
  doorSession.keys.keyHome = false;
  doorSession.keys.keyEnd = false;
  doorSession.keys.keyDelete = false;
  doorSession.chat.chatEnded = false;
}

// An extended key that is neither a command nor a cursor key stays its scan
// code.
uint8_t mapCursorScanCode(uint8_t scanCode) {
  switch (scanCode) {
    case scanUp: doorSession.keys.keyUp = true; return 0;
    case scanDown: doorSession.keys.keyDown = true; return 0;
    case scanLeft: doorSession.keys.keyLeft = true; return 0;
    case scanRight: doorSession.keys.keyRight = true; return 0;
    case scanHome: doorSession.keys.keyHome = true; return 0;
    case scanEnd: doorSession.keys.keyEnd = true; return 0;
    case scanDelete: doorSession.keys.keyDelete = true; return 0;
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
  if (!linkInputReady()) return ascii::esc;
  uint8_t key = linkReceive();
  if (key != '[') return key;

  for (int i = 0; i < sequencePauses; i++) {
    if (!linkInputReady()) devices.clock.waitMs(sequencePauseMs);
  }
  if (linkInputReady()) key = linkReceive();

  switch (key) {
    case 'A': doorSession.keys.keyUp = true; return 0;
    case 'B': doorSession.keys.keyDown = true; return 0;
    case 'C': doorSession.keys.keyRight = true; return 0;
    case 'D': doorSession.keys.keyLeft = true; return 0;
    case 'H': doorSession.keys.keyHome = true; return 0;
    case 'K': doorSession.keys.keyEnd = true; return 0;
    default: return key;
  }
}

[[noreturn]] void endOnTimeUp() {
  printPipedLine(doorSession.prompts.timeUpMessage);
  ringBell();
  endProgram(ExitCode::normal, EndCause::timeUp);
}

[[noreturn]] void returnToBbs() {
  printPipedLine(doorSession.prompts.returnMessage);
  endProgram(ExitCode::backToBbs, EndCause::sysopReturn);
}

}  // namespace

void hangUp(EndCause cause) {
  doorSession.line.hangUpRequested = true;
  if (doorSession.line.localMode) endProgram(ExitCode::normal, cause, true);

  linkSetDtr(false);
  devices.clock.waitMs(2000);
  // A modem that kept the line despite DTR is told to hang up in words.
  if (linkCarrier()) {
    sendToCaller("+++");
    devices.clock.waitMs(1000);
    sendToCaller("ATH0\r");
    devices.clock.waitMs(1000);
  }
  linkSetDtr(false);
  endProgram(hangUpExitCode(), cause, true);
}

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
    doorSession.keys.localKey = localKeyWaiting();
    if (doorSession.keys.localKey) {
      key = readLocalKey();
    } else if (!doorSession.line.localMode) {
      key = linkReceive();
    }

    if (key == ascii::del) doorSession.keys.keyDelete = true;

    if (key == 0 && doorSession.keys.localKey) {
      key = readLocalKey();
      handleSysopKey(key);
      if (doorSession.keys.sysopKeyHandled) {
        key = 0;
        // The command is the sysop's business: the code that asked for a
        // key goes on waiting, except inside a chat, which must see it.
        if (!doorSession.chat.inChat) continue;
      }
      if (carrierLost()) endOnCarrierLoss();
      key = mapCursorScanCode(key);
    }

    if (key == ascii::del) key = 0;

    if (key == ascii::esc && !doorSession.keys.localKey) key = readCallerEscape();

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
  if (doorSession.line.localMode) {
    return doorSession.line.hangUpRequested || hangUpReceived();
  }
  return !linkCarrier();
}

void endOnCarrierLoss() {
  // SIGTERM or SIGINT that came with the hang-up, or before the door saw
  // it, ends the run as the signal: the BBS asked for that ending.
  endOnTerminateSignal();
  printLocalPiped(
      "|03c|11arrier |03d|11ropped, |03r|11eturning |03t|11o |03b|11bs "
      "|08...\r\n");
  releaseTimeSlice();
  endProgram(ExitCode::carrierLost, EndCause::carrierLost);
}

void checkSessionTime() {
  int16_t left = minutesLeft();
  if (left <= 0) endOnTimeUp();

  // Whole minutes on the monotonic clock, so a clock stepped back across an
  // hour or a daylight-saving jump is no idle hour.
  const int64_t idleMinutes =
      (devices.clock.monotonicMs() - doorSession.time.lastActivityMs) / 60000;
  if (idleMinutes >= doorSession.time.inactivityMinutes) {
    printPipedLine(doorSession.prompts.inactivityMessage);
    ringBell();
    hangUp(EndCause::idle);
  }

  showTimeLeft(left);
}

void handleSysopKey(uint8_t scanCode) {
  doorSession.keys.sysopKeyHandled = false;
  switch (scanCode) {
    case scanAltC:
      doorSession.keys.sysopKeyHandled = true;
      if (doorSession.chat.inChat) {
        doorSession.chat.chatEndRequested = true;
      } else {
        sysopChat();
      }
      break;
    case scanAltH:
      hangUp();
    case scanAltK:
      returnToBbs();
    case scanAltZ:
      if (doorSession.status.sysopHelpShown) {
        drawStatusLine(true);
        doorSession.status.sysopHelpShown = false;
      } else {
        showSysopHelp();
      }
      doorSession.keys.sysopKeyHandled = true;
      break;
    default:
      break;
  }
}

uint8_t upperKey(uint8_t key) {
  const char c = static_cast<char>(key);
  return static_cast<uint8_t>(upperCase(std::string_view(&c, 1))[0]);
}

void whileOutputWaits() {
  // The caller's time and the sysop's hang-up and return keys act as at a
  // key wait; other keys wait for the next key wait, where a chat or the
  // help can draw on the line again.
  const int16_t left = minutesLeft();
  if (left <= 0) endOnTimeUp();
  showTimeLeft(left);
  while (devices.console.keyWaiting()) {
    uint8_t keys[2] = {devices.console.readKey(), 0};
    std::size_t count = 1;
    if (keys[0] == 0) {
      keys[1] = devices.console.readKey();
      count = 2;
      if (keys[1] == scanAltH) hangUp();
      if (keys[1] == scanAltK) returnToBbs();
    }
    holdKey(keys, count);
  }
}
