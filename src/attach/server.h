// SPDX-License-Identifier: MIT
#pragma once

// The door's attach socket: a Unix stream socket for its node, where a
// sysop's `tolven --attach` sees the local screen and types sysop keys.

#include <string>

/// Opens the attach socket of node |node| when the door has no sysop
/// terminal of its own, so that a sysop can attach with `tolven --attach`.
/// |describe| gives the session in one line (caller, time left) for
/// `tolven --list`. Does nothing on the fake devices of the tests. A
/// problem (a directory that is not the user's own, another live door on
/// the node) leaves the door without a socket and queues a note saying why.
void openAttachPoint(int node, std::string (*describe)());
