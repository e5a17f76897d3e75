// SPDX-License-Identifier: MIT
#include "verifier/records.h"

#include "verifier/book_record.h"

// Defines the verifier's shared state and resets it, with the book record, to default values.
VerifierConfig verifierConfig;
VerifierRun verifierRun;
ExitInfoRecord exitInfo;

void clearVerifierState() {
  verifierConfig = VerifierConfig{};
  verifierRun = VerifierRun{};
  exitInfo = ExitInfoRecord{};
  clearBookRecord();
}
