// SPDX-License-Identifier: MIT
#pragma once

// Key input from the caller and the local keyboard, with the door's limits
// (carrier, time left, inactivity) and the sysop's Alt-keys.

#include <cstdint>

#include "platform/program_end.h"

/// Waits for a key from either side. 0 for a cursor key (its flag in
/// doorSession tells which). May end the program or run a chat.
uint8_t readKey();
/// True when a caller character or a local key is waiting; then the
/// activity clock moves to now, else the time slice is released.
bool keyWaiting();
/// True when the caller is gone: no carrier, or in local mode the sysop's
/// hang-up.
bool carrierLost();
/// "carrier dropped" on the local screen, then ExitCode::carrierLost. A
/// SIGTERM or SIGINT that came before or comes meanwhile ends the program
/// with signalExitCode instead.
[[noreturn]] void endOnCarrierLoss();
/// Ends the program when the time is used up (the caller goes back to the
/// BBS) or the caller idled too long (the call is hung up); keeps the status
/// line's minutes current.
void checkSessionTime();
/// Ends the call: DTR lowered and held for 2 s, the modem's hang-up
/// command while a carrier remains, DTR lowered again. Ends the program with
/// hangUpExitCode(); in local mode with 0 at once. |cause| says why: the
/// sysop's key (EndCause::hangUp) or an idle caller (EndCause::idle).
[[noreturn]] void hangUp(EndCause cause = EndCause::hangUp);
/// Alt-C chat, Alt-H hang-up, Alt-K back to the BBS, Alt-Z status help.
void handleSysopKey(uint8_t scanCode);
/// Runs while output for the caller waits for room on the line: time up,
/// Alt-H and Alt-K end the run as at a key wait; other local keys are kept
/// for the next key wait. Sends nothing when it returns.
void whileOutputWaits();
/// |key| with a letter made upper case, as the prompts compare keys.
uint8_t upperKey(uint8_t key);
