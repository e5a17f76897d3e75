// SPDX-License-Identifier: MIT
#pragma once

// The caller's number from the caller-ID file, and the one shape that both
// the received number and the bad-numbers list are brought into.

#include <string_view>

#include "support/bounded_text.h"

/// The caller-ID value of a first line: the text that begins two characters
/// after its third "=" (the character after the "=" is skipped). Empty when
/// the line holds fewer than three "=" or nothing follows the skipped one.
Text callerIdValue(std::string_view line);

/// What a caller-ID value says.
enum class CallerIdKind {
  privateNumber,  // exactly "P" or "p"
  noNumber,       // anything that does not read as a number >= 999999
  number,
};

/// Classifies |value|: a value that strToInt reads as 999999 or more, or a
/// value of decimal digits (blanks and "+" in front allowed) too large for
/// 32 bits, is a number.
CallerIdKind classifyCallerId(std::string_view value);

/// Reads the caller-ID file named by verifierConfig.callerIdFile and sets
/// verifierRun.callerNumber, privateNumber, noNumber and dropCarrier. Shows
/// PRIVATE.ANS or NOCID.ANS with its pause and log entry for a withheld or
/// missing number. Ends the program with ExitCode::normal, after "unable to
/// find" and the bell, when the file does not exist.
void acquireCallerId();

/// |text| shaped by |phoneMask|: zero-padded to the mask's digit positions,
/// with the mask's dashes inserted; when the result reads as 0 in its low 16
/// bits (a dash makes it unreadable), |areaCode| replaces its first
/// characters.
Text shapePhoneNumber(std::string_view text, std::string_view phoneMask,
                      std::string_view areaCode);

/// The part of a caller-ID value that a number is formatted from: its last
/// seven characters, or the whole value when it is shorter.
std::string_view lastSevenCharacters(std::string_view value);

/// shapePhoneNumber with verifierConfig's mask and area code. Sets the
/// colours to white on black.
Text formatPhoneNumber(std::string_view text);
