// SPDX-License-Identifier: MIT
#pragma once

// The files of one run, looked at before the run changes anything.

/// Tries every file the run will read, replace or append to as it will use
/// it (the caller-ID file, the lists, EXITINFO.BBS, the two logs) and ends
/// the program on the first that would be refused, naming it; then ends it
/// as the list checks do when NUMBERS.BAD or BADNAMES.LST is missing. So a
/// run that cannot finish ends before it has written a record or a log.
void checkRunFiles();
