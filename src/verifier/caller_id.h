// SPDX-License-Identifier: MIT
#pragma once

// The caller's number from the caller-ID file, and the one shape that both
// the received number and the bad-numbers list are brought into.

#include <string>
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

/// The caller-ID value of a caller ID as it was delivered (mgetty's word,
/// --cid): the digits of a number (blanks, dashes, parentheses and dots
/// dropped, a "+" in front kept); "P" for a withheld number ("P" or "p");
/// "O" for everything else: out of area, "none", an empty value, a value
/// without digits or with other characters, more than 32 digits, and an IP
/// address (a network caller's, which is no caller ID).
std::string deliveredCallerIdValue(std::string_view callerId);

/// True when |text| is an IPv4 address (four dot-separated groups of one to
/// three digits) or an IPv6 address (hex digits, ":" and "." only, with at
/// least two ":").
bool isNetworkAddress(std::string_view text);

/// Sets verifierRun.callerNumber, privateNumber, noNumber and dropCarrier
/// from the caller ID delivered with this call (launchOptions), or else
/// from the caller-ID file named by verifierConfig.callerIdFile. Sets
/// verifierRun.callerNumber, privateNumber, noNumber and dropCarrier. Shows
/// PRIVATE.ANS or NOCID.ANS with its pause and log entry for a withheld or
/// missing number. When the file does not exist, ends the program with
/// ExitCode::normal, after "unable to find" and the bell, unless
/// --cid-required makes it no number.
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
