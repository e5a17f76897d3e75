// SPDX-License-Identifier: MIT
#pragma once

// The drop files the BBS writes for doors: VIVID<node>.SYS, DORINFO<node>.DEF,
// DOOR.SYS and DOOR32.SYS.

#include <cstdint>

#include "support/bounded_text.h"

/// The drop file formats, numbered as line 1 of the configuration file
/// names them.
enum class DropFileType : uint8_t {
  vivid = 1,    // VIVID<node>.SYS
  dorinfo = 2,  // DORINFO<node>.DEF
  doorSys = 3,  // DOOR.SYS
  door32 = 4,   // DOOR32.SYS
};

/// The drop file of |type|.
void readDropFile(DropFileType type);

/// The path of the drop file readDropFile read; empty before.
const PathText& dropFileReadPath();

/// The activity-log line for a DOOR32.SYS link the door could not use
/// (the caller was taken on standard input and output); empty otherwise.
const Text& dropFileLinkNote();
