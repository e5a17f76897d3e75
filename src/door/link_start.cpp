// SPDX-License-Identifier: MIT
#include "door/link_start.h"

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "link/caller_link.h"
#include "platform/launch_options.h"
#include "platform/startup_report.h"
#include "support/text.h"

namespace {

// The same words for a port that cannot be opened and one nobody is on.
Text emptyPortMessage(std::string_view what) {
  Text message = what;
  message += " ";
  message += callerDeviceName(doorSession.line.comPort);
  message += "; a telnet BBS wants --stdio or --socket=FD";
  return message;
}

}  // namespace

void startFossil() {
  if (doorSession.line.localMode) return;
  if (!fossilOpen(doorSession.line.comPort)) {
    Text report;
    if (!linkOptionGiven()) report = emptyPortMessage("cannot open");
    endStartup("|03e|11rror initializing fossil driver!\r\n",
               ExitCode::portFailed, report);
  }
  // The whole rate goes to the link: cutting it to 16 bits would turn
  // 115200 into a rate no line runs at. Every rate the line-settings byte
  // knows fits in 16 bits, so its byte is the same either way.
  fossilSetLine(doorSession.line.portBaudRate, 8, 'N', 1);
  fossilSetFlowControl(true);
  fossilPurgeInput();
  fossilPurgeOutput();
  doorSession.line.fossilActive = true;
  // The drop file's port with nobody on it: a telnet BBS that writes COM1
  // for its callers. The call is never run there.
  if (!linkOptionGiven() && !fossilCarrier()) {
    reportStartupFailure(doorSession.node.nodeNumber,
                         emptyPortMessage("no carrier on"));
    endOnCarrierLoss();
  }
}
