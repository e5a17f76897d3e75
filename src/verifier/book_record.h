// SPDX-License-Identifier: MIT
#pragma once

// The caller's record in the caller-ID book (--book=PATH), in place of
// EXITINFO.BBS: the user of the drop file, found or added when the run
// starts, the numbers they confirmed, and the call.

#include <string_view>

#include "support/bounded_text.h"

/// The book's path from --book=PATH; empty when the door keeps no book.
const Text& bookPath();

/// Opens the book and starts this call in it: the drop file's user found,
/// or added and seeded from the drop file. Does nothing without --book.
/// Ends the program with ExitCode::bookFailed when the book cannot be used.
void beginBookCall();

/// Fills the verifier's record values (name, alias, location, phones,
/// level, calls) from the book. The checked number is the delivered one
/// when the user has confirmed it (or the drop file gave it) before, so
/// that a call from any of the user's numbers is not asked about.
void readBookRecord();

/// Keeps |number| as a confirmed number of the checked kind.
void storeBookNumber(std::string_view number);

/// Keeps the run's level as the user's.
void storeBookLevel();

/// Writes the call's delivered number and |outcome|, and closes the book.
/// Does nothing without a call begun.
void finishBookCall(std::string_view outcome);

/// Forgets the open book without writing (tests).
void clearBookRecord();
