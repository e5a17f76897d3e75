#include "door/startup.h"

#include "door/output.h"
#include "platform/platform.h"

void endStartup(std::string_view message, int code) {
  printLocalPiped(message);
  errorBeep();
  endProgram(code);
}
