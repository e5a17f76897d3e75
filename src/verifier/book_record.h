// SPDX-License-Identifier: MIT
#pragma once

// The caller's record in the caller-ID book (--book=PATH), in place of
// EXITINFO.BBS: the user of the drop file, found or added when the run
// starts, the numbers they confirmed, and the call with its outcome.

#include "support/bounded_text.h"

/// The book's path from --book=PATH; empty when the door keeps no book.
const Text& bookPath();

/// With --book: opens the book, starts this call in it (the drop file's
/// user found, or added and seeded from the drop file) and makes the book
/// the store of the caller's record, which writes the call's outcome at the
/// end. Ends the program with ExitCode::bookFailed when the book cannot be
/// used. Does nothing without --book.
void beginBookCall();

/// Forgets the open book without writing (tests).
void clearBookRecord();
