// SPDX-License-Identifier: MIT
#include "verifier/verifier_state.h"

VerifierConfig verifierConfig;
VerifierRun verifierRun;
ExitInfoRecord exitInfo;

void clearVerifierState() {
  verifierConfig = VerifierConfig{};
  verifierRun = VerifierRun{};
  exitInfo = ExitInfoRecord{};
}
