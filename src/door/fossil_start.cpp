#include "door/fossil_start.h"

#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/platform.h"
#include "serial/fossil.h"

void startFossil() {
  if (doorSession.line.localMode) return;
  if (!fossilOpen(doorSession.line.comPort)) {
    endStartup("|03e|11rror initializing fossil driver!\r\n", ExitCode::portFailed);
  }
  // The whole rate goes to the link: cutting it to 16 bits would turn
  // 115200 into a rate no line runs at. Every rate the line-settings byte
  // knows fits in 16 bits, so its byte is the same either way.
  fossilSetLine(doorSession.line.portBaudRate, 8, 'N', 1);
  fossilSetFlowControl(true);
  fossilPurgeInput();
  fossilPurgeOutput();
  doorSession.line.fossilActive = true;
}
