// SPDX-License-Identifier: MIT
#pragma once

/// The program: starts the door, verifies the caller and ends with
/// ExitCode::normal unless a step ends the program earlier. Does not return.
[[noreturn]] void runVerification();
