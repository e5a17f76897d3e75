// SPDX-License-Identifier: MIT
// What the process was started with, as the command line's options set it
// (door/command_line.cpp reads them), and what follows from it.
// Tested in src/door/drop_file_test.cpp (port 0 with a link option) and
// tests/links_test.cpp (HangUpExit).

#include "platform/launch_options.h"


#include "platform/devices.h"
#include "platform/exit_code.h"

LaunchOptions launchOptions;

bool linkIgnoresPortZero() {
  return launchOptions.linkKind == LinkKind::standardIo ||
         launchOptions.linkKind == LinkKind::socket ||
         launchOptions.linkKind == LinkKind::connect;
}

bool socketSpeaksTelnet() {
  return !launchOptions.bbsStream || launchOptions.telnet ||
         launchOptions.telnetQuiet;
}

bool linkOptionGiven() {
  return launchOptions.linkKind != LinkKind::serialPort;
}

ExitCode hangUpExitCode() {
  if (launchOptions.hangUpExit < 0) return ExitCode::normal;
  return static_cast<ExitCode>(launchOptions.hangUpExit);
}
