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

// What the sysop's report says of a caller's line the command line chose
// that did not open: which line, in the command line's own words.
Text optionLinkMessage() {
  if (!launchOptions.charsetKnown) {
    return "--charset= names no character set (cp437, utf8 or auto)";
  }
  Text message;
  switch (launchOptions.linkKind) {
    case LinkKind::serialDevice:
      message = "cannot open the serial device ";
      message += launchOptions.serialDevice;
      break;
    case LinkKind::socket:
      if (launchOptions.socketFd < 0) return "--socket= names no descriptor";
      message = "descriptor ";
      message += std::to_string(launchOptions.socketFd);
      message += " of --socket= is not a stream socket";
      break;
    case LinkKind::standardIo:
      message = "standard input and output (--stdio) are not open";
      break;
    case LinkKind::connect:
    case LinkKind::serialPort:
      break;
  }
  return message;
}

}  // namespace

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
    const Text report =
        linkOptionGiven() ? optionLinkMessage() : emptyPortMessage("cannot open");
    endStartup("|03e|11rror initializing fossil driver!\r\n",
               ExitCode::portFailed, report);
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
    reportStartupFailure(doorSession.node.nodeNumber,
                         emptyPortMessage("no carrier on"));
    endOnCarrierLoss();
  }
}
