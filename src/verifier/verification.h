// SPDX-License-Identifier: MIT
#pragma once

// The decision at the heart of the program: the received number against the
// number in the caller's user record, and the restricted security level.

/// Loads the user record, shows the header box, checks the VIP list and
/// compares the numbers; on a mismatch asks the caller, then stores the
/// confirmed number or restricts the caller. Logs every outcome.
void verifyCaller();

/// Gives the caller the configured restricted level with a note in the
/// record's comment, writes the record and logs the change.
void restrictAccess();
