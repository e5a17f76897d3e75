#pragma once

// EXITINFO.BBS, the caller's user record: read once into exitInfo, changed
// in memory, written back whole.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/bounded_text.h"
#include "verifier/records.h"

/// verifierConfig.userFileDirectory followed by "EXITINFO.BBS".
PathText exitInfoPath();

/// Reads the first 2363 bytes of EXITINFO.BBS into exitInfo. Ends the
/// program with the DOS error number (2, 3, 5, 100 ...) when it cannot.
void readExitInfo();

/// Replaces the first 2363 bytes of EXITINFO.BBS with exitInfo, atomically,
/// keeping whatever the file holds after them. Ends the program with the DOS
/// error number (101 for a short write) and leaves the old file whole when
/// it cannot.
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
