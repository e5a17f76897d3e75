// SPDX-License-Identifier: MIT
#pragma once

// The verdict of the run: what the verifier decided about the caller, or
// how the run ended before it could, with the values a BBS acts on. Each
// check sets the outcome where it decides it; the verifier's end step,
// which runs first at every end of the program, completes the record.

#include <cstdint>
#include <string_view>

#include "platform/program_end.h"
#include "support/bounded_text.h"

/// The outcome of a run, one per run. The first eight are verdicts; the
/// others say how a run ended that reached none.
enum class Outcome : uint8_t {
  /// No outcome yet (also the help screen, which is no run).
  none,
  /// The delivered number is the record's number.
  match,
  /// The caller confirmed the delivered number; the record holds it now.
  updated,
  /// The caller did not confirm the number; the level was lowered.
  restricted,
  /// The caller is on the VIP list.
  vip,
  /// The number was withheld.
  privateNumber,
  /// No usable number came.
  noNumber,
  /// The number is on the bad-numbers list.
  badNumber,
  /// The name or alias is on the bad-names list; the level was lowered.
  badName,
  /// The sysop hung up before a verdict.
  hungUp,
  /// The caller's time was used up before a verdict.
  timeUp,
  /// The caller was idle too long before a verdict; the door hung up.
  idle,
  /// The caller, or the line, was gone before a verdict.
  carrierLost,
  /// The sysop sent the caller back to the BBS before a verdict.
  sysopReturn,
  /// The run failed: a start-up failure, a missing or locked file, a failed
  /// file operation, a terminate signal while the caller was still there.
  error,
};

/// The one word of |outcome| ("match", "no-number", "carrier-lost" ...);
/// empty for Outcome::none.
std::string_view outcomeWord(Outcome outcome);

/// True for the outcomes that are verdicts (match ... bad-name).
bool isVerdict(Outcome outcome);

/// True for the verdicts that end the call: private, no-number, bad-number.
bool verdictHangsUp(Outcome outcome);

/// The outcome that an end of |cause| gives a run that reached no verdict;
/// |callerGone| tells whether the caller's line had hung up when a signal
/// ended it.
Outcome outcomeOfEnd(EndCause cause, bool callerGone);

/// The record of the run's verdict.
struct Verdict {
  Outcome outcome = Outcome::none;
  /// The end hangs up on the caller: the verdict ends the call (a withheld,
  /// missing or bad number) or the door hung up (the sysop's Alt-H, an idle
  /// caller).
  bool hangUp = false;
  /// The caller-ID value as it came, and the number formatted from it.
  Text numberDelivered;
  Text callerNumber;
  /// The user record was read: the values below are known.
  bool recordRead = false;
  BoundedText<15> voicePhoneBefore;
  BoundedText<15> dataPhoneBefore;
  BoundedText<15> voicePhoneAfter;
  BoundedText<15> dataPhoneAfter;
  uint16_t levelBefore = 0;
  uint16_t levelAfter = 0;
  /// The run stored a confirmed number or a restricted level: the BBS is
  /// told even when the record held that value already, as the BBS's own
  /// may differ.
  bool voicePhoneStored = false;
  bool dataPhoneStored = false;
  bool levelStored = false;
  /// The user as the drop file (or the local login) names them.
  Text userName;
  uint16_t userNumber = 0;
  int node = 0;
  /// The code the process exits with; -1 until the end.
  int exitCode = -1;
  /// When the run started and ended, in seconds since 1970 (UTC).
  int64_t startedAt = 0;
  int64_t endedAt = 0;
};

/// The run's verdict; filled as the run goes.
extern Verdict verdict;

/// Sets the run's outcome. A later verdict replaces an earlier one (a bad
/// number after a match, a bad name after a confirmed number).
void decideOutcome(Outcome outcome);

/// Notes what the user record held when it was read, as the values before
/// and after.
void noteRecordRead(std::string_view voicePhone, std::string_view dataPhone,
                    uint16_t level);

/// What a write of the user record stored.
enum class RecordChange : uint8_t { voicePhone, dataPhone, level };

/// Notes what the user record holds after the run stored |change| in it.
void noteRecordWritten(RecordChange change, std::string_view voicePhone,
                       std::string_view dataPhone, uint16_t level);

/// Notes the start of the run (its time), before anything can end it.
void startVerdict();

/// Completes the verdict from |end| and the
/// session (the outcome of an end that came before a verdict, the hang-up,
/// the user, the node, the exit code), and sets end.hangUp when the verdict
/// ends the call (verdictHangsUp), unless the sysop sent the caller back to
/// the BBS.
void completeVerdict(ProgramEnd& end);
