#pragma once

// The door's state record and its life: defaults, start-up, minutes left and
// the exit hook.

#include <cstdint>

#include "support/bounded_text.h"

struct DoorSession {
  BoundedText<20> shortName;
  BoundedText<30> doorTitle;
  uint8_t sysopChatForeground;
  uint8_t sysopChatBackground;
  uint8_t userChatForeground;
  uint8_t userChatBackground;
  uint8_t statusBackground;
  uint8_t statusFrameColor;
  uint8_t statusTextColor;
  uint8_t statusHighlightColor;
  bool statusLineEnabled;
  BoundedText<40> pausePrompt;
  BoundedText<40> morePrompt;
  BoundedText<60> timeUpMessage;
  BoundedText<60> inactivityMessage;
  int16_t inactivityMinutes;
  BoundedText<60> returnMessage;
  BoundedText<30> yesSelectedBar;
  BoundedText<30> noSelectedBar;
  BoundedText<30> sysopName;
  BoundedText<40> bbsName;
  uint8_t dropFileType;
  BoundedText<60> dropFilePath;
  bool localMode;
  bool localLogin;
  bool localKey;
  uint8_t nodeNumber;
  uint16_t userRecordNumber;
  BoundedText<30> userName;
  BoundedText<30> altUserName;
  BoundedText<30> userLocation;
  int16_t timeLimitMinutes;
  uint16_t securityLevel;
  uint8_t comPort;
  int32_t baudRate;
  int32_t portBaudRate;
  BoundedText<14> userPhone;
  BoundedText<8> birthDate;
  uint16_t startHour;
  uint16_t startMinute;
  uint16_t startSecond;
  int64_t startMs;  // the monotonic clock at the start
  int16_t shownTimeLeft;
  bool keyUp;
  bool keyDown;
  bool keyLeft;
  bool keyRight;
  bool keyHome;
  bool keyEnd;
  bool keyDelete;
  bool hangUpRequested;
  bool sysopKeyHandled;
  bool inChat;
  bool chatEndRequested;
  bool chatEnded;
  bool sysopHelpShown;
  bool fossilActive;
  uint16_t lastActivityHour;
  uint16_t lastActivityMinute;
  uint16_t lastActivitySecond;
  int64_t lastActivityMs;  // the monotonic clock when a key was last waiting
  uint8_t savedForeground;
  uint8_t savedBackground;
  /// Local keys typed while output waited for the line, for the next key
  /// wait: a character, or 0 and a scan code.
  uint8_t heldKeys[32];
  uint8_t heldKeyCount;
};

extern DoorSession doorSession;

/// Every field back to zero, false or empty, as at program start (tests).
void clearDoorSession();

/// Installs doorExitHook and stores the default of every field that has one.
void setDoorDefaults();

/// Brings the door up: multitasker, clocks, command line, configuration
/// lines 1-4, drop file or local login, the caller's port, the local screen
/// and the status line. Ends the program on any fatal problem.
void startDoor();

/// The caller's minutes left: timeLimitMinutes less the whole minutes since
/// the door started, on the monotonic clock. May be 0 or negative.
int16_t minutesLeft();

/// Closes the caller's port when it was opened. Runs once at every end.
void doorExitHook();
