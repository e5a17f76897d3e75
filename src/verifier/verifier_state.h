// SPDX-License-Identifier: MIT
#pragma once

// The verifier's program-wide records: its settings, the working values of
// the one run, and the image of the caller's user record.

#include <cstddef>
#include <cstdint>

#include "support/bounded_text.h"

/// The verifier's settings, configuration lines 5-14.
struct VerifierConfig {
  /// Path of the caller-ID file, used as written.
  PathText callerIdFile;
  /// Directory of ACTIVITY.LOG and CALLERS.LOG; ends in a backslash.
  PathText logDirectory;
  /// Directory of EXITINFO.BBS; ends in a backslash.
  PathText userFileDirectory;
  /// "V" (voice), "D" (data) or empty: the record's number that is checked.
  Text checkedPhone;
  /// Upper-cased mask: each "-" a dash position, anything else a digit.
  BoundedText<15> phoneMask;
  /// Text put in place of the first characters of a number reading as 0.
  Text areaCode;
  /// Security level of restricted callers, as written.
  Text restrictedLevel;
};

/// The working values of the run, filled as the checks go.
struct VerifierRun {
  /// The caller's number, formatted when one came.
  Text callerNumber;
  bool privateNumber = false;
  bool noNumber = false;
  /// The run ends by hanging up on the caller.
  bool dropCarrier = false;
  bool vipUser = false;
  bool badNumber = false;
  bool badName = false;
  /// "Normal Access", "VIP Access" or "Access Restricted".
  Text accessStatus;
  /// recordName with a-z in upper case.
  Text recordNameUpper;
  /// Values taken from the user record.
  Text recordName;
  BoundedText<35> recordHandle;
  BoundedText<25> recordLocation;
  BoundedText<15> dataPhone;
  BoundedText<15> voicePhone;
  /// The record's voice or data number, as checkedPhone says; else empty.
  Text recordNumber;
  uint16_t securityLevel = 0;
  /// The record's level as read at the start, in decimal; never changed.
  Text securityText;
  uint16_t callCount = 0;
};

/// Size of the user record block: EXITINFO.BBS in the RemoteAccess layout.
constexpr std::size_t exitInfoSize = 2363;
/// Size of EXITINFO.BBS in the QuickBBS 2.90 layout (as Synchronet writes it
/// for its DORINFO doors).
constexpr std::size_t quickBbsExitInfoSize = 903;

/// The layouts of EXITINFO.BBS, told apart by the file's size.
enum class ExitInfoLayout : uint8_t { remoteAccess, quickBbs };

/// The first bytes of EXITINFO.BBS: 2363 in the RemoteAccess layout, 903 in
/// the QuickBBS one. Only the fields named below are read or written; every
/// other byte goes back to the file as it came.
struct ExitInfoRecord {
  uint8_t bytes[exitInfoSize] = {};
  ExitInfoLayout layout = ExitInfoLayout::remoteAccess;
};

/// Offsets of the fields the verifier uses in the RemoteAccess layout. A
/// string field of capacity N is a length byte and N characters; a number
/// is 16 bits, low byte first.
namespace exitInfoField {
constexpr std::size_t name = 241;        // capacity 35
constexpr std::size_t location = 277;    // capacity 25
constexpr std::size_t handle = 507;      // capacity 35
constexpr std::size_t comment = 543;     // capacity 80
constexpr std::size_t dataPhone = 628;   // capacity 15
constexpr std::size_t voicePhone = 644;  // capacity 15
constexpr std::size_t security = 691;
constexpr std::size_t callCount = 697;
}  // namespace exitInfoField

/// The same in the QuickBBS 2.90 layout, which has no alias, comment or
/// call count the door uses.
namespace quickBbsField {
constexpr std::size_t name = 241;        // capacity 35
constexpr std::size_t location = 277;    // capacity 25
constexpr std::size_t dataPhone = 319;   // capacity 12
constexpr std::size_t voicePhone = 332;  // capacity 12 (the home phone)
constexpr std::size_t security = 373;
}  // namespace quickBbsField

extern VerifierConfig verifierConfig;
extern VerifierRun verifierRun;
extern ExitInfoRecord exitInfo;

/// Every verifier record back to empty, false and zero (tests).
void clearVerifierState();
