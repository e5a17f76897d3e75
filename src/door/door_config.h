// SPDX-License-Identifier: MIT
#pragma once

// Lines 1-4 of <shortName><node>.CFG: drop file type and directory, the
// sysop's and the BBS's names.

/// Lines 1-4 of <shortName><node>.CFG.
void readDoorConfig();
