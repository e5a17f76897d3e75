// SPDX-License-Identifier: MIT
// Tested in tests/verification_scenarios_test.cpp and tests/release_checks.sh
// (demo).
#include "verifier/run.h"

#include "door/drop_file.h"
#include "door/output.h"
#include "door/prompts.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/sysop_peers.h"
#include "support/text.h"
#include "verifier/book_record.h"
#include "verifier/caller_id.h"
#include "verifier/lists.h"
#include "verifier/logs.h"
#include "verifier/run_files.h"
#include "verifier/screens.h"
#include "verifier/verdict.h"
#include "verifier/verdict_output.h"
#include "verifier/verification.h"
#include "verifier/verifier_config.h"
#include "verifier/verifier_state.h"

namespace {

void screenBadNumberOrName() {
  checkBadNumbers();
  if (verifierRun.badNumber) {
    decideOutcome(Outcome::badNumber);
    clearScreen();
    showAnsiFile("BADNUMB.ANS", false);
    logActivity("Phone Number is in BAD Numbers List.");
    linkPurgeInput();
    devices.clock.waitMs(2000);
    verifierRun.dropCarrier = true;
    return;
  }

  checkBadNames();
  if (verifierRun.badName) {
    // The record is restricted before the screen tells the caller so: a
    // caller who hangs up, or a BBS that ends the door, once the screen is
    // shown cannot keep the old level. Every file open may send what is
    // waiting for the line and end the run on a terminate signal.
    logActivity("User Name in BAD Names List");
    decideOutcome(Outcome::badName);
    restrictAccess();
    verifierRun.accessStatus = "Access Restricted";
    logActivity("User Has Restricted Access.");
    clearScreen();
    showAnsiFile("BADNAME.ANS", false);
    devices.clock.waitMs(5000);
    linkPurgeInput();
    closingPause();
  }
}

}  // namespace

void runVerification() {
  setDoorDefaults();
  startVerdict();
  setEndStep(EndLayer::verifier, endVerifierRun);
  doorSession.node.doorTitle = "- TOLVEN 1.1.5 -";
  doorSession.node.shortName = "TOLVE";
  doorSession.prompts.pausePrompt = "|11[|09 Press Any Key|11 ]";
  setSysopNoteWriter([](std::string_view note) { logActivity(note); });
  startDoor();
  linkPurgeInput();
  readVerifierConfig();
  checkRunFiles();

  if (!dropFileLinkNote().empty()) logActivity(dropFileLinkNote());

  Text processing = "Processing Caller ID for ";
  processing += upperCase(doorSession.caller.userName).view();
  logActivity(processing);
  beginBookCall();

  acquireCallerId();
  if (!verifierRun.privateNumber && !verifierRun.noNumber) {
    verifyCaller();
    Text entry = verifierRun.callerNumber;
    entry += "    ";
    entry += verifierRun.recordNameUpper.view();
    logCaller(entry);
    if (!verifierRun.vipUser) screenBadNumberOrName();
  }

  if (!verifierRun.dropCarrier) {
    linkPurgeInput();
    showUserInfo();
  } else {
    logActivity("Carrier Dropped on User");
    linkSetDtr(false);
    devices.clock.waitMs(2500);
    setColors(7, 0);
  }
  logActivity("Normal Program Termination", true);
  clearScreen();
  // On a line that only the BBS can drop, the exit code asks it to.
  endProgram(verifierRun.dropCarrier && !doorSession.line.localMode
                 ? hangUpExitCode()
                 : ExitCode::normal,
             EndCause::normal, verifierRun.dropCarrier);
}
