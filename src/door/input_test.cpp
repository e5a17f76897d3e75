// SPDX-License-Identifier: MIT
#include "door/input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/session.h"
#include "door/status_line.h"
#include "door/time_left.h"
#include "platform/fake_platform.h"
#include "platform/launch_options.h"
#include "testing/session_fixture.h"
#include "testing/vterm_screen.h"

namespace {

// The seven key flags as letters, so a wrong or an extra flag shows.
std::string keyFlags() {
  // Letters go on in one set order, so two flags at once give a longer string: a stale keyDelete
  // beside a cursor-up key reads "UX" and fails against "U". No flag at all gives "".
  std::string flags;
  if (doorSession.keys.keyUp) flags += 'U';
  if (doorSession.keys.keyDown) flags += 'D';
  if (doorSession.keys.keyLeft) flags += 'L';
  if (doorSession.keys.keyRight) flags += 'R';
  if (doorSession.keys.keyHome) flags += 'H';
  if (doorSession.keys.keyEnd) flags += 'E';
  if (doorSession.keys.keyDelete) flags += 'X';
  return flags;
}

// One row of the key table: what is typed on both sides before readKey runs, then the key, the
// flags and the pauses it must produce.
struct KeyCase {
  const char* name;
  std::vector<uint8_t> local;  // PC keys: 0 then a scan code for extended
  // A std::string rather than a C string, because one row sends a NUL byte, which would end a C
  // string before it was sent.
  std::string caller;
  uint8_t key;
  const char* flags;
  // The exact pauses in milliseconds asked of the fake clock. An empty list means readKey answered
  // without waiting.
  std::vector<int> waits;
};

// After an ESC or ESC [ with nothing behind it, readKey waits 4 x 60 = 240 ms for the next byte
// before it gives the key up as a single one.
const std::vector<int> fourPauses = {60, 60, 60, 60};

// An unfinished or unknown caller sequence yields its last byte and drops what came before: ESC x
// gives 'x', ESC [ Z gives 'Z'. Local extended keys without a cursor flag or sysop command come
// back as their bare scan code, so F1 (0, 59) reads as ';', which is character 59.
const KeyCase keyCases[] = {
    {"caller letter", {}, "a", 'a', "", {}},
    {"caller ESC alone", {}, "\x1b", 27, "", fourPauses},
    {"caller ESC [A", {}, "\x1b[A", 0, "U", {}},
    {"caller ESC [B", {}, "\x1b[B", 0, "D", {}},
    {"caller ESC [C", {}, "\x1b[C", 0, "R", {}},
    {"caller ESC [D", {}, "\x1b[D", 0, "L", {}},
    {"caller ESC [H", {}, "\x1b[H", 0, "H", {}},
    {"caller ESC [K", {}, "\x1b[K", 0, "E", {}},
    {"caller ESC x", {}, "\x1bx", 'x', "", {}},
    {"caller ESC [ alone", {}, "\x1b[", '[', "", fourPauses},
    {"caller ESC [ Z", {}, "\x1b[Z", 'Z', "", {}},
    {"caller 127", {}, "\x7f", 0, "X", {}},
    {"caller NUL", {}, std::string(1, '\0'), 0, "", {}},
    {"local letter", {'q'}, "", 'q', "", {}},
    {"local ESC is no sequence", {27}, "[A", 27, "", {}},
    {"local 127", {127}, "", 0, "X", {}},
    {"local F1", {0, 59}, "", ';', "", {}},
    {"local Alt-X is no command", {0, 45}, "", 45, "", {}},
    {"local Up", {0, 72}, "", 0, "U", {}},
    {"local Down", {0, 80}, "", 0, "D", {}},
    {"local Left", {0, 75}, "", 0, "L", {}},
    {"local Right", {0, 77}, "", 0, "R", {}},
    {"local Home", {0, 71}, "", 0, "H", {}},
    {"local End", {0, 79}, "", 0, "E", {}},
    {"local Del", {0, 83}, "", 0, "X", {}},
    {"local key before the caller's", {'l'}, "c", 'l', "", {}},
};

TEST(ReadKey, KeysFromEitherSide) {
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(c.name);
    // A new session for each row; false makes it a remote one with a caller on the line, true
    // would make it local.
    startTestSession(false);
    fake.keyboard.keys.assign(c.local.begin(), c.local.end());
    typeFromCaller(c.caller);
    // Two stale flags are planted so that a row expecting "" passes only when readKey clears them
    // itself.
    doorSession.keys.keyUp = doorSession.keys.keyDelete =
        true;  // from an earlier key

    EXPECT_EQ(readKey(), c.key);
    EXPECT_EQ(keyFlags(), c.flags);
    // Where both sides have a key waiting, the local one is returned first, so a row with any
    // local input must report a local key.
    EXPECT_EQ(doorSession.keys.localKey, !c.local.empty());
    EXPECT_EQ(fake.clock.waits, c.waits);
  }
}

// The time is the fake clock's, so the test doesn't sleep: 4 pauses of 60 ms leave it at 240.
TEST(ReadKey, LoneEscapeTakesFourPausesOfVirtualTime) {
  startTestSession(false);
  typeFromCaller("\x1b");
  EXPECT_EQ(readKey(), 27);
  EXPECT_EQ(fake.clock.nowMs, 240);
}

TEST(ReadKey, SequenceArrivingDuringThePausesIsOneCursorKey) {
  startTestSession(false);
  typeFromCaller("\x1b");
  // The hook runs at the pauses and compares for equality, which works because 120 and 300 are
  // multiples of 60. The "D" comes 300 ms after ESC but 180 ms after "[", so it counts as part of
  // the sequence only if the 240 ms start again with "[".
  fake.onWait = [] {
    if (fake.clock.nowMs == 120) typeFromCaller("[");
    if (fake.clock.nowMs == 300) typeFromCaller("D");
  };
  EXPECT_EQ(readKey(), 0);
  EXPECT_EQ(keyFlags(), "L");
  // The three bytes must be used up, or the next readKey would return a stray '[' or 'D'.
  EXPECT_TRUE(fake.line.typed.empty());
}

// The test session starts at 12:00:00, so a key after 65000 ms must be stamped 12:01:05.
TEST(ReadKey, WaitingKeyStampsTheActivityClock) {
  startTestSession(false);
  fake.onWait = [] {
    if (fake.clock.nowMs == 65000) typeFromCaller("k");
  };
  EXPECT_EQ(readKey(), 'k');
  EXPECT_EQ(doorSession.time.lastActivity.hour, 12);
  EXPECT_EQ(doorSession.time.lastActivity.minute, 1);
  EXPECT_EQ(doorSession.time.lastActivity.second, 5);
}

// readKey carries out Alt-Z and goes on waiting, so its one return value is the caller's 'y'. That
// is why localKey is false although a local key was pressed, while sysopKeyHandled still records
// the command.
TEST(ReadKey, SysopCommandIsInvisibleToTheReader) {
  startTestSession(false);
  doorSession.status.statusLineEnabled = true;
  typeLocalScan(44);  // Alt-Z
  typeFromCaller("y");
  EXPECT_EQ(readKey(), 'y');
  EXPECT_TRUE(doorSession.status.sysopHelpShown);
  EXPECT_TRUE(doorSession.keys.sysopKeyHandled);
  EXPECT_FALSE(doorSession.keys.localKey);
}

TEST(ReadKey, AltZTogglesTheBottomRow) {
  startTestSession(true);
  doorSession.status.statusLineEnabled = true;
  doorSession.caller.userName = "Jo Caller";
  // The row has to be drawn before it is copied, since the second Alt-Z is checked against this
  // copy.
  drawStatusLine(true);
  const std::string status = localRowText(25);

  handleSysopKey(44);
  EXPECT_TRUE(doorSession.status.sysopHelpShown);
  EXPECT_EQ(localRowText(25).substr(0, 15), "  alt-c / chat ");
  handleSysopKey(44);
  EXPECT_FALSE(doorSession.status.sysopHelpShown);
  EXPECT_EQ(localRowText(25), status);
  EXPECT_TRUE(doorSession.keys.sysopKeyHandled);
}

// The command has no effect here but is still swallowed: readKey returns 'a', not the scan code
// 44.
TEST(ReadKey, AltZWithoutStatusLineChangesNothing) {
  startTestSession(true);
  typeLocalScan(44);
  typeLocal("a");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_FALSE(doorSession.status.sysopHelpShown);
  EXPECT_EQ(localRowText(25), "");
}

TEST(CheckSessionTime, MinutesLeftShownOnlyWithTheStatusDisplay) {
  startTestSession(true);
  doorSession.status.statusLineEnabled = true;
  doorSession.time.timeLimitMinutes = 10;
  // Kept well above the two minutes this test lets pass, so that the idle limit doesn't end the
  // program first.
  doorSession.time.inactivityMinutes = 30;
  drawStatusLine(true);
  // Records 10 as the value on screen, so that the first check sees 9 as a change and writes it.
  doorSession.time.shownTimeLeft = 10;
  // The minutes start at offset 59 and are padded to four characters. Without the padding, going
  // from 10 to 9 would leave the old 0 behind and show "90".
  EXPECT_EQ(localRowText(25).substr(59, 4), "10  ");

  fake.clock.nowMs = 60000;
  checkSessionTime();
  EXPECT_EQ(localRowText(25).substr(59, 4), "9   ");
  EXPECT_EQ(doorSession.time.shownTimeLeft, 9);

  // While the help is shown the minutes are followed but not written.
  handleSysopKey(44);
  const std::string help = localRowText(25);
  fake.clock.nowMs = 120000;
  checkSessionTime();
  EXPECT_EQ(localRowText(25), help);
  EXPECT_EQ(doorSession.time.shownTimeLeft, 8);
  // Closing the help redraws the line with the current value: it goes from 9 straight to 8,
  // although 8 was not written while the help covered it.
  handleSysopKey(44);
  EXPECT_EQ(localRowText(25).substr(59, 4), "8   ");
}

// Ends of the program: the door's end step reports what was sent and shown.

TEST(ReadKeyEnds, NoTimeLeftEndsAtTheFirstWait) {
  // Zero and negative limits both count as used up. The waiting 'a' doesn't help, because the time
  // is checked before a key is taken; clock:0 shows that no pause came first.
  for (int limit : {0, -3}) {
    SCOPED_TRACE(limit);
    // EXPECT_EXIT runs the block in a child process and matches what that writes to stderr, so
    // neither the program's end nor its changed state reaches the next pass.
    EXPECT_EXIT(
        {
          startTestSession(false);
          reportStateOnExit();
          doorSession.time.timeLimitMinutes = static_cast<int16_t>(limit);
          typeFromCaller("a");
          readKey();
        },
        testing::ExitedWithCode(0),
        "caller:Sorry, time's up!  Returning to BBS \\.\\.\\.<CR><LF><BEL>"
        "\\|local:Sorry, time's up!  Returning to BBS \\.\\.\\.\\|clock:0\\|");
  }
}

// Idling out hangs up as the sysop's Alt-H does: DTR down and held, the
// modem told while a carrier remains, and the --hangup-exit code on every
// link.
TEST(ReadKeyEnds, IdleForTheWholeLimitAndAltHHangUp) {
  // The first row adds up the time: 5 idle minutes are 300000 ms, then the hang-up waits 2000 +
  // 1000 + 1000, which makes 304000. The two zeros after dtr are its two lowerings, before and
  // after the modem command.
  const struct {
    const char* what;
    bool idle;
    bool dropsCall;
    int exitCode;
    const char* report;
  } cases[] = {
      {"idle, line dropped", true, true, 7,
       "caller:inactivity timeout, hanging up \\.\\.\\.<CR><LF><BEL>"
       "\\+\\+\\+ATH0<CR>\\|.*\\|clock:304000\\|waits:2000,1000,1000\\|"
       "dtr:00\n"},
      {"idle, pty or pipe", true, false, 7,
       "caller:inactivity timeout.*\\|dtr:00\n"},
      {"Alt-H, pty or pipe", false, false, 7,
       "caller:\\+\\+\\+ATH0<CR>\\|.*\\|dtr:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          startTestSession(false);
          reportStateOnExit();
          launchOptions.hangUpExit = 7;
          fake.line.dropsCall = c.dropsCall;
          doorSession.time.inactivityMinutes = 5;
          if (!c.idle) typeLocalScan(35);
          readKey();
        },
        testing::ExitedWithCode(c.exitCode), c.report);
  }
}

// The key at 240000 restarts the 5 minutes, so the idle end comes at 540000. The DTR hold adds
// 2000, giving 542000; counted from the start, the end would come at 302000.
TEST(ReadKeyEnds, IdleLimitCountsFromTheLastKey) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        doorSession.time.inactivityMinutes = 5;
        fake.onWait = [] {
          if (fake.clock.nowMs == 240000) typeFromCaller("k");
          // The carrier falls once DTR has been lowered, so the modem command and its two 1000 ms
          // waits drop out of the total.
          if (!fake.line.dtrChanges.empty()) fake.line.carrier = false;
        };
        if (readKey() != 'k') std::exit(3);
        readKey();
      },
      testing::ExitedWithCode(0), "caller:inactivity.*\\|clock:542000\\|");
}

// Where the time of day goes 5 s into the wait in the clock-jump test.
int64_t clockStepMs = 0;

// Limits must follow nowMs, which keeps counting while stepMs moves the time of day. Code 7 needs
// both the caller's key and 30 - 2 = 28 minutes left; a limit that struck early would end with 0.
TEST(ReadKeyEnds, ATimeOfDayThatJumpsEndsNoLimit) {
  // The caller answers 2 minutes into a 30-minute session with a 5-minute
  // idle limit, while the time of day is stepped under the door.
  struct {
    const char* name;
    int hour, minute, second;
    // Signed milliseconds, added 5 s into the wait: a start at 00:00:02 has reached 00:00:07, and
    // -10000 takes it to 23:59:57 of the day before.
    int64_t stepMs;
  } const cases[] = {
      {"stepped back across an hour (10:00:05 to 09:59:58)", 10, 0, 0, -7000},
      {"stepped back across midnight", 0, 0, 2, -10000},
      {"daylight saving, spring forward", 1, 59, 55, 3600000},
      {"daylight saving, fall back", 1, 59, 55, -3600000},
      {"set a day ahead", 12, 0, 0, 86400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed through a global because the wait hook captures nothing and so can't see the row.
    clockStepMs = c.stepMs;
    EXPECT_EXIT(
        {
          setFakeTime(c.hour, c.minute, c.second);
          startTestSession(false);
          doorSession.time.timeLimitMinutes = 30;
          doorSession.time.inactivityMinutes = 5;
          fake.onWait = [] {
            if (fake.clock.nowMs == 5000) fake.clock.stepMs = clockStepMs;
            if (fake.clock.nowMs == 120000) typeFromCaller("k");
          };
          const bool answered = readKey() == 'k';
          // The minutes the caller sees still fall once a minute.
          std::exit(answered && minutesLeft() == 28 ? 7 : 3);
        },
        testing::ExitedWithCode(7), "");
  }
}

// An idle limit of 0 doesn't mean "no limit": it has run out at the first check, even with a key
// waiting.
TEST(ReadKeyEnds, NoIdleLimitEndsAtTheFirstCheck) {
  EXPECT_EXIT(
      {
        startTestSession(true);
        reportStateOnExit();
        doorSession.time.inactivityMinutes = 0;
        typeLocal("a");
        readKey();
      },
      testing::ExitedWithCode(0), "local:inactivity timeout.*\\|clock:0\\|");
}

// The message goes to the local screen alone, as the caller is gone. The carrier falls at 3000 and
// the program has ended by 3100.
TEST(ReadKeyEnds, CarrierLostWhileWaiting) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        fake.onWait = [] {
          if (fake.clock.nowMs == 3000) fake.line.carrier = false;
        };
        readKey();
      },
      testing::ExitedWithCode(10),
      "caller:\\|local:carrier dropped, returning to bbs \\.\\.\\.\\|"
      "clock:3100\\|");
}

// A BBS that ends the door as the caller hangs up gets the signal's code.
TEST(ReadKeyEnds, TerminateSignalWinsOverALostCarrier) {
  // Both causes are present before readKey starts. The signal must win, giving 128 + SIGINT
  // instead of the 10 of a lost carrier.
  EXPECT_EXIT(
      {
        startTestSession(false);
        fake.line.carrier = false;
        fakeTerminateSignal(SIGINT);
        readKey();
      },
      testing::ExitedWithCode(128 + SIGINT), "");
}

// With no line to watch in local mode, hangUpRequested stands in for the carrier. It is checked
// before the waiting 'a' is returned.
TEST(ReadKeyEnds, LocalHangUpIsCarrierLossAtTheNextWait) {
  EXPECT_EXIT(
      {
        startTestSession(true);
        reportStateOnExit();
        doorSession.line.hangUpRequested = true;
        typeLocal("a");
        readKey();
      },
      testing::ExitedWithCode(10), "local:carrier dropped");
}

// With no line to drop, nothing is sent, DTR is left alone and no wait is made.
TEST(SysopKeys, LocalHangUpEndsAtOnce) {
  EXPECT_EXIT(
      {
        startTestSession(true);
        reportStateOnExit();
        typeLocalScan(35);
        readKey();
      },
      testing::ExitedWithCode(0),
      "caller:\\|local:\\|clock:0\\|waits:\\|dtr:\n");
}

// The carrier stays up after DTR has been low for 2000 ms, so the modem command follows with its
// two waits of 1000 ms.
TEST(SysopKeys, RemoteHangUpTellsAModemThatKeepsTheLine) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        typeLocalScan(35);
        readKey();
      },
      testing::ExitedWithCode(0),
      "caller:\\+\\+\\+ATH0<CR>\\|local:\\|.*\\|waits:2000,1000,1000\\|"
      "dtr:00\n");
}

// The carrier falls during the 2000 ms hold, so the command is skipped, but DTR is still lowered
// the second time.
TEST(SysopKeys, RemoteHangUpWithoutModemCommandsWhenCarrierFalls) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        fake.onWait = [] {
          if (!fake.line.dtrChanges.empty()) fake.line.carrier = false;
        };
        typeLocalScan(35);
        readKey();
      },
      testing::ExitedWithCode(0), "caller:\\|local:\\|.*\\|waits:2000\\|dtr:00\n");
}

TEST(SysopKeys, AltKReturnsTheCallerToTheBbs) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        typeLocalScan(37);
        readKey();
      },
      testing::ExitedWithCode(69),
      "caller:% returning to bbs %<CR><LF>\\|local:% returning to bbs %\\|");
}

// While output waits for the line.

TEST(OutputWait, OtherLocalKeysWaitForTheNextKeyWaitInOrder) {
  startTestSession(false);
  // With the status line on, Alt-Z would show the help if it were carried out during the output
  // wait, so the check below can tell that it was held back.
  doorSession.status.statusLineEnabled = true;
  typeLocal("ab");
  typeLocalScan(44);  // Alt-Z
  typeLocal("c");
  typeLocalScan(72);  // Up
  whileOutputWaits();
  EXPECT_TRUE(fake.keyboard.keys.empty());
  EXPECT_FALSE(doorSession.status.sysopHelpShown);
  EXPECT_EQ(fake.line.sent, "");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(readKey(), 'b');
  // Alt-Z was held between 'b' and 'c', so it is carried out on the way to 'c', and the help
  // appears now and not earlier.
  EXPECT_EQ(readKey(), 'c');
  EXPECT_TRUE(doorSession.status.sysopHelpShown);
  EXPECT_EQ(readKey(), 0);
  EXPECT_TRUE(doorSession.keys.keyUp);
  // A sysop who types on while the line is stuck loses keys, not memory.
  for (int i = 0; i < 100; ++i) typeLocal("x");
  whileOutputWaits();
  EXPECT_TRUE(fake.keyboard.keys.empty());
  // Of 100 keys, those beyond the buffer are dropped, though the keyboard is still emptied. If
  // heldKeys grows to more than 100 entries, this test must type more.
  EXPECT_EQ(doorSession.keys.heldKeyCount, sizeof doorSession.keys.heldKeys);
}

// Ordinary keys are typed ahead of the command, so it must be found behind them. Code 3 is reached
// only if whileOutputWaits returns instead of ending the run.
TEST(OutputWait, TimeUpAltHAndAltKEndTheRunAsAtAKeyWait) {
  struct {
    const char* name;
    uint8_t scanCode;  // 0: none, the time is up instead
    int exitCode;
    const char* state;
  } const cases[] = {
      {"Alt-H", 35, 0, "caller:\\+\\+\\+ATH0<CR>\\|.*\\|dtr:00\n"},
      {"Alt-K", 37, 69, "caller:% returning to bbs %<CR><LF>\\|"},
      {"time up", 0, 0,
       "caller:Sorry, time's up!  Returning to BBS \\.\\.\\.<CR><LF><BEL>"
       "\\|.*\\|clock:3600000\\|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          startTestSession(false);
          reportStateOnExit();
          typeLocal("ab");
          if (c.scanCode != 0) {
            typeLocalScan(c.scanCode);
          } else {
            // Moves the clock on by 60 minutes at once, which uses up the test session's time
            // limit.
            fake.clock.nowMs = 3600000;
          }
          whileOutputWaits();
          std::exit(3);
        },
        testing::ExitedWithCode(c.exitCode), c.state);
  }
}

}  // namespace
