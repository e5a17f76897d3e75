// SPDX-License-Identifier: MIT
#include "verifier/verdict.h"

#include <ctime>

#include "door/session.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/signals.h"

Verdict verdict;

std::string_view outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::none: return "";
    case Outcome::match: return "match";
    case Outcome::updated: return "updated";
    case Outcome::restricted: return "restricted";
    case Outcome::vip: return "vip";
    case Outcome::privateNumber: return "private";
    case Outcome::noNumber: return "no-number";
    case Outcome::badNumber: return "bad-number";
    case Outcome::badName: return "bad-name";
    case Outcome::hungUp: return "hung-up";
    case Outcome::timeUp: return "time-up";
    case Outcome::idle: return "idle";
    case Outcome::carrierLost: return "carrier-lost";
    case Outcome::sysopReturn: return "sysop-return";
    case Outcome::error: return "error";
  }
  return "";
}

bool verdictHangsUp(Outcome outcome) {
  return outcome == Outcome::privateNumber || outcome == Outcome::noNumber ||
         outcome == Outcome::badNumber;
}

bool isVerdict(Outcome outcome) {
  return outcome >= Outcome::match && outcome <= Outcome::badName;
}

Outcome outcomeOfEnd(EndCause cause, bool callerGone) {
  switch (cause) {
    case EndCause::normal: return Outcome::none;
    case EndCause::hangUp: return Outcome::hungUp;
    case EndCause::idle: return Outcome::idle;
    case EndCause::timeUp: return Outcome::timeUp;
    case EndCause::carrierLost: return Outcome::carrierLost;
    case EndCause::sysopReturn: return Outcome::sysopReturn;
    // A BBS ends a door whose caller has gone with a hang-up signal and
    // then a terminate signal; a terminate signal alone is the sysop's or
    // the system's.
    case EndCause::signal:
      return callerGone ? Outcome::carrierLost : Outcome::error;
    case EndCause::error: return Outcome::error;
  }
  return Outcome::error;
}

void decideOutcome(Outcome outcome) { verdict.outcome = outcome; }

void startVerdict() { verdict.startedAt = std::time(nullptr); }

void noteRecordRead(std::string_view voicePhone, std::string_view dataPhone,
                    uint16_t level) {
  verdict.recordRead = true;
  verdict.voicePhoneBefore = verdict.voicePhoneAfter = voicePhone;
  verdict.dataPhoneBefore = verdict.dataPhoneAfter = dataPhone;
  verdict.levelBefore = verdict.levelAfter = level;
}

void noteRecordWritten(RecordChange change, std::string_view voicePhone,
                       std::string_view dataPhone, uint16_t level) {
  switch (change) {
    case RecordChange::voicePhone: verdict.voicePhoneStored = true; break;
    case RecordChange::dataPhone: verdict.dataPhoneStored = true; break;
    case RecordChange::level: verdict.levelStored = true; break;
  }
  verdict.voicePhoneAfter = voicePhone;
  verdict.dataPhoneAfter = dataPhone;
  verdict.levelAfter = level;
}

void completeVerdict(ProgramEnd& end) {
  // An end that comes after a verdict (the caller hanging up on the user
  // information screen) leaves the verdict as the outcome: it is what the
  // record now says.
  if (!isVerdict(verdict.outcome)) {
    verdict.outcome = outcomeOfEnd(end.cause, hangUpReceived());
  }
  // A withheld, missing or bad number ends the call whichever way the run
  // ends, unless the sysop sent the caller back to the BBS.
  if (verdictHangsUp(verdict.outcome) && end.cause != EndCause::sysopReturn) {
    end.hangUp = true;
  }
  verdict.hangUp = end.hangUp;
  verdict.userName = doorSession.caller.userName;
  verdict.userNumber = doorSession.caller.userRecordNumber;
  verdict.node = doorSession.node.nodeNumber;
  verdict.exitCode = exitNumber(end.code);
  verdict.endedAt = std::time(nullptr);
}
