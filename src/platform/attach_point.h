// SPDX-License-Identifier: MIT
#pragma once

// The door's attach socket, where `tolven --attach` reaches a running
// door, and the client that runs instead of a door.

#include <string>
#include <string_view>

/// Opens the attach socket of node |node| when the door has no sysop
/// terminal of its own, so that a sysop can attach with `tolven --attach`.
/// |describe| gives the session in one line (caller, time left) for
/// `tolven --list`. Does nothing on the fake devices of the tests.
void openAttachPoint(int node, std::string (*describe)());

/// Installs where the notes of sysops attaching and detaching go (the
/// activity log); they are written from the key wait.
void setSysopNoteWriter(void (*writer)(std::string_view text));

/// Runs `tolven --attach[=N|PATH]` or `tolven --list` when the command line
/// asks for it, and ends the process; returns when it does not ask.
void runAttachClientWhenAsked(int argc, char** argv);
