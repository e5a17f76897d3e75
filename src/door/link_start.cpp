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

#include <string>
#include <string_view>

void startLink() {
  if (doorSession.line.localMode) return;
  if (!linkOpen(doorSession.line.comPort)) {
    // A link that knows why (a refused connect) says so in its own words.
    const LinkOpenFailure failure = linkOpenFailure();
    if (!failure.reason.empty()) {
      Text message = "|11";
      message += failure.reason;
      message += "\r\n";
      endStartup(message, failure.code, failure.reason);
    }
    // The drop file's port while standard input is a terminal: a BBS that
    // runs its doors on the caller's pty, and the pty is the caller's.
    endStartup("|03e|11rror initializing fossil driver!\r\n",
               ExitCode::portFailed,
               linkFailureReport(doorSession.line.comPort),
               !linkOptionGiven() && inputIsTerminal());
  }
  // The whole rate goes to the link: cutting it to 16 bits would turn
  // 115200 into a rate no line runs at.
  linkSetLine(doorSession.line.portBaudRate);
  linkSetFlowControl(true);
  linkPurgeInput();
  linkPurgeOutput();
  doorSession.line.linkActive = true;
  // The drop file's port with nobody on it: a telnet BBS that writes COM1
  // for its callers. The call is never run there.
  if (!linkOptionGiven() && !linkCarrier()) {
    std::string report = linkFailureReport(doorSession.line.comPort);
    const std::string_view cannotOpen = "cannot open";
    if (std::string_view(report).starts_with(cannotOpen)) {
      report.replace(0, cannotOpen.size(), "no carrier on");
    }
    reportStartupFailure(doorSession.node.nodeNumber, report);
    endOnCarrierLoss();
  }
}
