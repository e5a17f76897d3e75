// SPDX-License-Identifier: MIT
#pragma once

/// Puts every program-wide record back as at program start and installs the
/// fake platform: for the fixture of every in-process test.
void resetProgramState();
