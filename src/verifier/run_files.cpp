// SPDX-License-Identifier: MIT
#include "verifier/run_files.h"

#include "platform/launch_options.h"
#include "support/bounded_text.h"
#include "support/files.h"
#include "verifier/lists.h"
#include "verifier/verifier_state.h"
#include "verifier/user_record.h"

namespace {

// Tries the files of a run with the access each will need, before the run writes anything. The
// caller-ID file and the log directory come from verifierConfig, so the configuration must be read
// first.
PathText logPath(std::string_view name) {
  PathText path = verifierConfig.logDirectory;
  path += name;
  return path;
}

}  // namespace

void checkRunFiles() {
  // A caller ID given on the command line needs no file.
  if (!launchOptions.callerIdGiven) {
    checkFileUse(verifierConfig.callerIdFile, FileUse::read);
  }
  for (const char* list : {"VIPUSER.LST", "NUMBERS.BAD", "BADNAMES.LST"}) {
    checkFileUse(list, FileUse::read);
  }
  checkFileUse(exitInfoPath(), FileUse::update);
  checkFileUse(logPath("ACTIVITY.LOG"), FileUse::append);
  checkFileUse(logPath("CALLERS.LOG"), FileUse::append);
  // Covers NUMBERS.BAD and BADNAMES.LST; a missing VIPUSER.LST is left to checkVipList.
  checkScreeningListsPresent();
}
