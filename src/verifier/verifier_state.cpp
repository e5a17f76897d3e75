// SPDX-License-Identifier: MIT
// Tested in every test of src/verifier/: resetProgramState
// (tests/testing/program_state.cpp) clears these records.
#include "verifier/verifier_state.h"

#include "verifier/book_record.h"
#include "verifier/caller_record.h"
#include "verifier/verdict.h"

VerifierConfig verifierConfig;
VerifierRun verifierRun;
ExitInfoRecord exitInfo;

void clearVerifierState() {
  verifierConfig = VerifierConfig{};
  verifierRun = VerifierRun{};
  exitInfo = ExitInfoRecord{};
  verdict = Verdict{};
  callerRecordStore = exitInfoStore;
  clearBookRecord();
}
