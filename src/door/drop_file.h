#pragma once

// The drop files the BBS writes for doors: VIVID<node>.SYS, DORINFO<node>.DEF
// and DOOR.SYS.

#include <cstdint>

/// The drop file of |type| (1 VIVID, 2 DORINFO, 3 DOOR.SYS).
void readDropFile(uint8_t type);
