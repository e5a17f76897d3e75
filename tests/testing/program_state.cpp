// SPDX-License-Identifier: MIT
#include "testing/program_state.h"

#include "door/session.h"
#include "link/caller_link.h"
#include "platform/fake_platform.h"
#include "screen/ansi.h"
#include "screen/text_screen.h"
#include "verifier/verifier_state.h"

// Returns the shared records to their start values, installing the fake platform before the other
// resets run.
void resetProgramState() {
  installFakePlatform();
  resetLocalScreen();
  resetAnsiState();
  clearDoorSession();
  linkState = LinkState{};
  clearVerifierState();
}
