#include "door/startup.h"

#include "door/output.h"
#include "platform/platform.h"

void endStartup(std::string_view message, ExitCode code) {
  printLocalPiped(message);
  errorBeep();
  endProgram(code);
}
