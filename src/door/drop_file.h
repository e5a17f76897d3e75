#pragma once

// The drop files the BBS writes for doors: VIVID<node>.SYS, DORINFO<node>.DEF
// and DOOR.SYS.

#include <cstdint>

/// The drop file formats, numbered as line 1 of the configuration file
/// names them.
enum class DropFileType : uint8_t {
  vivid = 1,    // VIVID<node>.SYS
  dorinfo = 2,  // DORINFO<node>.DEF
  doorSys = 3,  // DOOR.SYS
};

/// The drop file of |type|.
void readDropFile(DropFileType type);
