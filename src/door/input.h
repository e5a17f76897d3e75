#pragma once

// Key input from the caller and the local keyboard, with the door's limits
// (carrier, time left, inactivity) and the sysop's Alt-keys.

#include <cstdint>

/// Waits for a key from either side. 0 for a cursor key (its flag in
/// doorSession tells which). May end the program or run a chat.
uint8_t readKey();
bool keyWaiting();
bool carrierLost();
/// "carrier dropped" on the local screen, then exit code 10.
[[noreturn]] void endOnCarrierLoss();
/// Ends the program when the time is used up or the caller idled too long;
/// keeps the status line's minutes current.
void checkSessionTime();
/// Alt-C chat, Alt-H hang-up, Alt-K back to the BBS, Alt-Z status help.
void handleSysopKey(uint8_t scanCode);
