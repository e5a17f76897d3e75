// SPDX-License-Identifier: MIT
#pragma once

// A hang-up told to the BBS its own way: the files a BBS watches for, and
// the exit code the door entry asked for.

#include "platform/program_end.h"

/// At the end of a run that hangs up on the caller: makes the end's code
/// the --hangup-exit code when one was given (and the end had no other
/// code), and creates the files that make the BBS end the call: hangup.now
/// in the node directory that Synchronet names in SBBSNODE, and the file of
/// --hangup-file. A file that cannot be made is reported to the sysop.
/// Does nothing at any other end.
void tellBbsOfHangUp(ProgramEnd& end);
