// SPDX-License-Identifier: MIT
#pragma once

// The three screening lists in the current directory, one entry per line,
// each line taken whole (blanks included). Every line is read to the end of
// the file; a hit is never undone by a later line.

#include <string_view>

/// A VIPUSER.LST line names |recordName| when both, upper-cased, are equal.
bool vipEntryMatches(std::string_view line, std::string_view recordName);

/// A BADNAMES.LST line equals the record's name or alias, a-z folded on
/// both sides.
bool badNameEntryMatches(std::string_view line, std::string_view recordName,
                         std::string_view recordHandle);

/// A NUMBERS.BAD line, shaped by formatPhoneNumber or as it stands, equals
/// |callerNumber|.
bool badNumberEntryMatches(std::string_view line,
                           std::string_view callerNumber);

/// The same comparison with the mask and area code given (shapePhoneNumber),
/// for a program that has no verifierConfig of its own.
bool badNumberEntryMatches(std::string_view line, std::string_view callerNumber,
                           std::string_view phoneMask,
                           std::string_view areaCode);

/// What readBadNumbers found.
enum class ListRead { read, missing, failed };

/// Reads NUMBERS.BAD in the current directory with the very reader
/// checkBadNumbers uses (the same lines, the same limit of the first
/// inputFileLimit bytes) and sets |hit| when a line matches |callerNumber|
/// as badNumberEntryMatches compares with |phoneMask| and |areaCode|. The
/// reporting form, for a program that must go on: it never ends the
/// program; on `failed` |dosError| holds the DOS error of a failed read,
/// or 0 when the list could not be opened.
ListRead readBadNumbers(std::string_view callerNumber,
                        std::string_view phoneMask, std::string_view areaCode,
                        bool& hit, int& dosError);

/// Sets verifierRun.vipUser from VIPUSER.LST. Ends the program with
/// ExitCode::normal (screen cleared, "unable to find", error beep) when the
/// list is missing.
void checkVipList();

/// Sets verifierRun.badNumber from NUMBERS.BAD. Ends the program with
/// ExitCode::badNumbersMissing when the list is missing.
void checkBadNumbers();

/// Sets verifierRun.badName from BADNAMES.LST. Ends the program with
/// ExitCode::badNamesMissing when the list is missing.
void checkBadNames();

/// Ends the program as checkBadNumbers and checkBadNames do when
/// NUMBERS.BAD or BADNAMES.LST is missing, before the run has changed
/// anything.
void checkScreeningListsPresent();
