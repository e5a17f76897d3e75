// SPDX-License-Identifier: MIT
#pragma once

// The door's attach socket: a Unix stream socket for its node, where a
// sysop's `tolven --attach` sees the local screen and types sysop keys.
// Shared by the POSIX files of platform/ only.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/launch_options.h"
#include "terminal/screen_view.h"

/// Opens the socket |launch| and the environment choose for |node|. A
/// problem (a directory that is not the user's own, another live door on
/// the node) leaves the door without a socket and queues a note saying why.
void openAttachSocket(const LaunchOptions& launch, int node,
                      std::string (*describe)());

/// Accepts new peers and reads what the peers sent, without waiting: the
/// controlling peer's keys are appended to |keys| (room for |room|).
/// Returns how many keys were appended.
std::size_t serviceAttach(uint8_t* keys, std::size_t room);

/// Draws |view| for every peer that has taken its last drawing.
void presentToPeers(const ScreenView& view);

/// Fills up to |room| entries of |fds| with what the idle wait watches for
/// the attach socket and its peers. Returns how many.
int attachPollFds(pollfd* fds, int room);

/// Takes the next note for the activity log (attach, detach, refusal).
bool takeAttachNote(std::string& text);

/// Tells every peer the door ends with |exitCode|, closes them and the
/// socket, and removes the socket's file.
void closeAttach(int exitCode);

/// Removes the socket's file from a fatal signal's handler.
void removeAttachSocketFromSignal();

/// Writes |pending| from |taken| on without waiting, moving |taken| and, on
/// progress, |progressMs|. False when the other end is gone. Sockets are
/// written with MSG_NOSIGNAL.
bool writeWithoutWaiting(int fd, bool socket, const std::string& pending,
                         std::size_t& taken, int64_t& progressMs);
