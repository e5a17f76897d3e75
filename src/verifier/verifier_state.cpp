// SPDX-License-Identifier: MIT
// Tested in every test of src/verifier/: resetProgramState
// (tests/testing/program_state.cpp) clears these records.
#include "verifier/verifier_state.h"

VerifierConfig verifierConfig;
VerifierRun verifierRun;
ExitInfoRecord exitInfo;

void clearVerifierState() {
  verifierConfig = VerifierConfig{};
  verifierRun = VerifierRun{};
  exitInfo = ExitInfoRecord{};
}
