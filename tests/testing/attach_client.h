// SPDX-License-Identifier: MIT
#pragma once

// `tolven --attach` run by a test on a pty of its own, what it shows read
// through libvterm, while the door it watches keeps being drained.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/door_process.h"
#include "testing/vterm_screen.h"

struct AttachClient {
  pid_t pid = -1;
  /// The test's end of the client's pty, and the test's handle on its
  /// slave (to read the client's terminal mode).
  int master = -1;
  int slave = -1;
  /// Every byte the client wrote on its terminal.
  std::string received;
  bool exited = false;
  int exitCode = -1;

  AttachClient() = default;
  AttachClient(const AttachClient&) = delete;
  AttachClient& operator=(const AttachClient&) = delete;
  ~AttachClient();

  /// What the client's terminal shows now.
  void render(TestTerminal& terminal) const;
  /// Row |row| of the client's terminal as text.
  std::string row(int row) const;
};

/// Starts `tolven |arguments|` (for example --attach=PATH) on a pty of
/// |columns| x |rows|, with |door|'s XDG_RUNTIME_DIR.
bool startClient(AttachClient& client, const DoorProcess& door,
                 const std::vector<std::string>& arguments, int columns = 80,
                 int rows = 25);
/// Starts |words| (the program and its arguments: the door, or a program
/// that runs it as another user) on a pty of 80 x 25 with |environment|
/// ("NAME=value" each) as its whole environment.
bool startClientWith(AttachClient& client, const std::vector<std::string>& words,
                     const std::vector<std::string>& environment);
/// Types |bytes| at the client's keyboard.
bool typeAtClient(AttachClient& client, std::string_view bytes);
/// Reads the client (and |door|'s outputs) until row |row| of the client's
/// terminal holds |text|, at most |timeoutMs|. True when it did.
bool waitForClientRow(AttachClient& client, DoorProcess& door, int row,
                      std::string_view text, int timeoutMs);
/// Reads until the client's output holds |text|.
bool waitForClientText(AttachClient& client, DoorProcess& door,
                       std::string_view text, int timeoutMs);
/// Waits for the client to end, reading it and the door meanwhile. False
/// (with a test failure) when it did not end in time.
bool waitForClientExit(AttachClient& client, DoorProcess& door, int timeoutMs);
