// Opening and programming the caller's port at door start.

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/platform.h"
#include "serial/fossil.h"
#include "support/text.h"

namespace {

// The same words for a port that cannot be opened and one nobody is on.
Text emptyPortMessage(std::string_view what) {
  Text message = what;
  message += " ";
  message += callerDeviceName(doorSession.comPort);
  message += "; a telnet BBS wants --stdio or --socket=FD";
  return message;
}

}  // namespace

void endStartup(std::string_view message, int code, std::string_view report) {
  reportStartupFailure(doorSession.nodeNumber,
                       report.empty() ? stripPipeCodes(message).view() : report);
  printLocalPiped(message);
  errorBeep();
  endProgram(code);
}

void startFossil() {
  if (doorSession.localMode) return;
  if (!fossilOpen(doorSession.comPort)) {
    Text report;
    if (!linkOptionGiven()) report = emptyPortMessage("cannot open");
    endStartup("|03e|11rror initializing fossil driver!\r\n", 5, report);
  }
  // The whole rate goes to the link: cutting it to 16 bits would turn
  // 115200 into a rate no line runs at. Every rate the line-settings byte
  // knows fits in 16 bits, so its byte is the same either way.
  fossilSetLine(doorSession.portBaudRate, 8, 'N', 1);
  fossilSetFlowControl(true);
  fossilPurgeInput();
  fossilPurgeOutput();
  doorSession.fossilActive = true;
  // The drop file's port with nobody on it: a telnet BBS that writes COM1
  // for its callers. The call is never run there.
  if (!linkOptionGiven() && !fossilCarrier()) {
    reportStartupFailure(doorSession.nodeNumber, emptyPortMessage("no carrier on"));
    endOnCarrierLoss();
  }
}
