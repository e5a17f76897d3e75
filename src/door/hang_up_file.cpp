// SPDX-License-Identifier: MIT
#include "door/hang_up_file.h"

#include <string>

#include "platform/startup_report.h"
#include "platform/launch_options.h"
#include "platform/system.h"
#include "platform/text_files.h"

namespace {

void createHangUpFile(const std::string& path) {
  int dosError = 0;
  if (hostCreateMarker(path, dosError)) return;
  reportFailure(describeFileFailure(path, "create the hang-up file", dosError));
}

}  // namespace

void tellBbsOfHangUp(ProgramEnd& end) {
  if (!end.hangUp) return;
  if (launchOptions.hangUpExit >= 0 && end.code == ExitCode::normal) {
    end.code = static_cast<ExitCode>(launchOptions.hangUpExit);
  }
  // Synchronet removes hangup.now before it starts a door and ends the call
  // when the door leaves one; its exit code it does not look at.
  std::string node;
  if (environmentValue("SBBSNODE", node) && !node.empty()) {
    if (node.back() != '/') node += '/';
    createHangUpFile(node + "hangup.now");
  }
  if (!launchOptions.hangUpFile.empty()) {
    createHangUpFile(launchOptions.hangUpFile);
  }
}
