// SPDX-License-Identifier: MIT
#pragma once

// The caller's user record as the verifier sees it, and the store it is kept
// in: EXITINFO.BBS (either layout) unless another store is installed. The
// verifier reads the record once per run and writes back only a confirmed
// phone number and a lowered level.

#include <cstdint>
#include <string_view>

#include "support/bounded_text.h"

struct Verdict;

/// The values of the caller's record that the verifier uses.
struct CallerRecord {
  /// The user's name, as stored (a length byte above 35 taken as it stands).
  Text name;
  BoundedText<35> alias;
  BoundedText<25> location;
  BoundedText<15> voicePhone;
  BoundedText<15> dataPhone;
  uint16_t level = 0;
  /// How often the user called; 0 where the store does not count calls.
  uint16_t callCount = 0;
};

/// Which of the record's numbers a confirmed number goes into.
enum class PhoneField : uint8_t { voice, data };

/// A place the caller's record is kept. Each operation ends the program,
/// with a message and an exit code of its own, when it cannot do its work;
/// the record is then left as it was.
struct CallerRecordStore {
  /// Fills |record| with the caller's record, once per run.
  void (*read)(CallerRecord& record);
  /// Stores |number| as the caller's confirmed |field| number (cut to what
  /// the store holds) and writes the record.
  void (*storePhone)(PhoneField field, std::string_view number);
  /// Stores the restricted |level| with |note|, a line for the sysop saying
  /// from what to what, where the store keeps one, and writes the record.
  /// Everything stored before in this run stays.
  void (*storeLevel)(uint16_t level, std::string_view note);
  /// Called once at the end of every run that started, with the completed
  /// verdict; may be nullptr. A failure here must not end the program.
  void (*runEnded)(const Verdict& verdict);
};

/// The store of EXITINFO.BBS in verifierConfig.userFileDirectory.
extern const CallerRecordStore exitInfoStore;

/// The store the verifier uses; exitInfoStore until another is installed.
extern CallerRecordStore callerRecordStore;
