// SPDX-License-Identifier: MIT
#pragma once

// The door's state record and its life: defaults, start-up and the door's
// end step (minutes left are in time_left.h).

#include <cstdint>

#include "door/drop_file.h"
#include "support/bounded_text.h"
#include "support/clock_time.h"

/// Everything the door knows about its session, by subject.
struct DoorSession {
  /// The BBS and the node the door runs for: command line, configuration
  /// lines 1-4.
  struct Node {
    BoundedText<20> shortName;  // the door's short name: <shortName><node>.CFG
    BoundedText<30> doorTitle;  // the title in the status line
    BoundedText<30> sysopName;
    BoundedText<40> bbsName;
    uint8_t nodeNumber;
    DropFileType dropFileType;
    // a Linux-length path, ending in a backslash
    PathText dropFilePath;
  } node;

  /// The texts the door shows (with pipe codes), and the colours kept
  /// around the More prompt.
  struct Prompts {
    BoundedText<40> pausePrompt;
    BoundedText<40> morePrompt;
    BoundedText<60> timeUpMessage;
    BoundedText<60> inactivityMessage;
    // shown when the sysop sends the caller back (Alt-K)
    BoundedText<60> returnMessage;
    BoundedText<30> yesSelectedBar;
    BoundedText<30> noSelectedBar;
    uint8_t savedForeground;
    uint8_t savedBackground;
  } prompts;

  /// The caller, from the drop file or the local login.
  struct Caller {
    BoundedText<30> userName;
    BoundedText<30> altUserName;
    BoundedText<30> userLocation;
    BoundedText<14> userPhone;
    BoundedText<14> userDataPhone;  // DOOR.SYS line 13, the data phone
    BoundedText<8> birthDate;
    uint16_t securityLevel;
    uint16_t userRecordNumber;
  } caller;

  /// The caller's line and how the session on it ends.
  struct Line {
    bool localMode;   // no caller line: the sysop is the caller
    bool localLogin;  // /L: the caller logs in at the local keyboard
    // 1 = COM1; 0 means local mode, except on stdio or a socket
    uint8_t comPort;
    int32_t baudRate;      // the caller's rate; 0 means local mode likewise
    int32_t portBaudRate;  // the rate the port is programmed with
    bool linkActive;     // the port is open and closes at the end
    bool hangUpRequested;  // the sysop hung up (Alt-H)
  } line;

  /// The time limits and the clock readings they count from.
  struct Time {
    int16_t timeLimitMinutes;
    int16_t inactivityMinutes;
    int16_t shownTimeLeft;   // the minutes left the status line shows
    ClockTime start;         // when the door started
    ClockTime lastActivity;  // when the caller or the sysop last pressed a key
    // The same two moments on the monotonic clock, which elapsed times are
    // counted on.
    int64_t startMs;
    int64_t lastActivityMs;
  } time;

  /// The status line on the bottom row of the local screen.
  struct Status {
    bool statusLineEnabled;
    uint8_t statusBackground;
    uint8_t statusFrameColor;
    uint8_t statusTextColor;
    uint8_t statusHighlightColor;
    bool sysopHelpShown;  // the sysop key help stands in its place (Alt-Z)
  } status;

  /// The sysop chat: its colours and where it stands.
  struct Chat {
    uint8_t sysopChatForeground;
    uint8_t sysopChatBackground;
    uint8_t userChatForeground;
    uint8_t userChatBackground;
    bool inChat;
    bool chatEndRequested;  // Alt-C during the chat
    bool chatEnded;
  } chat;

  /// The last key read: which side it came from and the cursor key it was.
  struct Keys {
    bool localKey;  // from the local keyboard
    bool keyUp;
    bool keyDown;
    bool keyLeft;
    bool keyRight;
    bool keyHome;
    bool keyEnd;
    bool keyDelete;
    bool sysopKeyHandled;  // an Alt-key the sysop pressed was acted on
    // Local keys typed while output waited for the line, for the next key
    // wait: a character, or 0 and a scan code.
    uint8_t heldKeys[32];
    uint8_t heldKeyCount;
  } keys;
};

extern DoorSession doorSession;

/// Every field back to zero, false or empty, as at program start (tests).
void clearDoorSession();

/// Installs the door's end step (doorExitHook, then the hang-up told to the
/// BBS, tellBbsOfHangUp) and stores the default of every field that has one.
void setDoorDefaults();

/// Brings the door up: clocks, command line, configuration
/// lines 1-4, drop file or local login, the caller's port, the local screen
/// and the status line. Ends the program on any fatal problem.
void startDoor();

/// Closes the caller's port when it was opened. Runs once at every end.
void doorExitHook();
