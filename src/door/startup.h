#pragma once

// The steps of startDoor.

#include <cstdint>
#include <string_view>

#include "support/bounded_text.h"

/// Reads /L, /N, /P and /? from the command line.
void readCommandLine();
[[noreturn]] void showCommandLineHelp();
/// Lines 1-4 of <shortName><node>.CFG.
void readDoorConfig();
/// The drop file of |type| (1 VIVID, 2 DORINFO, 3 DOOR.SYS, 4 DOOR32.SYS).
void readDropFile(uint8_t type);
/// The activity-log line for a DOOR32.SYS link the door could not use
/// (the caller was taken on standard input and output); empty otherwise.
const Text& dropFileLinkNote();
/// Asks for the caller's name at the local keyboard (/L).
void loginLocally();
/// Opens and programs the caller's port unless in local mode.
void startFossil();

/// A fatal start-up problem: |message| on the local screen only (pipe codes
/// for the foreground), the error beep, and the end with |code|. A sysop
/// without a terminal of the door's gets |report|, or the message without
/// its pipe codes, on standard error and in the system log.
[[noreturn]] void endStartup(std::string_view message, int code,
                             std::string_view report = {});
