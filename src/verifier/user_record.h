// SPDX-License-Identifier: MIT
#pragma once

// EXITINFO.BBS, the caller's user record: read once into exitInfo, changed
// in memory, its changes written back. Two layouts are known by their size:
// RemoteAccess (2363 bytes and more) and QuickBBS 2.90 (903 bytes).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/bounded_text.h"
#include "verifier/verifier_state.h"

/// verifierConfig.userFileDirectory followed by "EXITINFO.BBS".
PathText exitInfoPath();

/// Reads EXITINFO.BBS into exitInfo, under the record's lock: a file of 903
/// bytes in the QuickBBS layout, any other the first 2363 bytes. Ends the program with the DOS error number (2, 3, 5,
/// 100 ...) when it cannot; 5 also for a name that gives anything but a
/// regular file.
void readExitInfo();

/// Writes the changes the run made to exitInfo (the note, the numbers, the
/// level) into EXITINFO.BBS, atomically, keeping whatever the file holds
/// after the layout's bytes. Under the record's lock the file is read
/// again, so that what another run wrote since readExitInfo stays, and
/// exitInfo becomes what was written. Ends the program with the DOS error
/// number (101 for a short write, 5 when the name gives another file than
/// the one read) and leaves the old file whole when it cannot.
void writeExitInfo();

/// The string field at |offset|: as many characters as its length byte
/// says, at most |maxLength|.
Text recordString(const ExitInfoRecord& record, std::size_t offset,
                  std::size_t maxLength);

/// Stores |text| cut to |capacity| into the string field at |offset|; the
/// field's bytes after the new length keep what they held.
void storeRecordString(ExitInfoRecord& record, std::size_t offset,
                       std::size_t capacity, std::string_view text);

/// The 16-bit number at |offset|, low byte first.
uint16_t recordWord(const ExitInfoRecord& record, std::size_t offset);
void storeRecordWord(ExitInfoRecord& record, std::size_t offset,
                     uint16_t value);
