// SPDX-License-Identifier: MIT
#pragma once

// Start-up failures told to a sysop who has no terminal of the door's.

#include <string_view>

/// A fatal start-up message for a sysop who has no terminal of the door's to
/// read it on: to standard error unless that is the caller's line, and to
/// the system log as "tolven" with the node number. Does nothing when the
/// door has a sysop terminal.
void reportStartupFailure(int node, std::string_view text);
