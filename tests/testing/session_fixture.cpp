// SPDX-License-Identifier: MIT
#include "testing/session_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "door/session.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "platform/program.h"
#include "testing/program_state.h"
#include "testing/vterm_screen.h"

// Prepares an in-process door session and reports its outcome as one line on standard error.
// startTestSession resets everything, applies the door's defaults and only then its own settings,
// so these win. reportStateOnExit registers writeReport as an end step, which prints the caller's
// bytes through visibleText together with the local screen, clock, waits and DTR changes.
void startTestSession(bool localMode) {
  resetProgramState();
  setDoorDefaults();
  doorSession.status.statusLineEnabled = false;
  doorSession.line.localMode = localMode;
  doorSession.time.timeLimitMinutes = 60;
  doorSession.time.shownTimeLeft = 60;
  doorSession.time.start = doorSession.time.lastActivity = readClockTime();
  doorSession.time.startMs = doorSession.time.lastActivityMs =
      devices.clock.monotonicMs();
  if (!localMode) {
    linkState = LinkState{true};
    doorSession.line.linkActive = true;
  }
}

std::string visibleText(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Skips the digits and semicolons; the loop's own increment then steps over the final
      // letter, so "\x1b[1;37mHi" gives "Hi".
      i += 2;
      while (i < bytes.size() && (bytes[i] == ';' ||
                                  (bytes[i] >= '0' && bytes[i] <= '9'))) {
        i++;
      }
      continue;
    }
    switch (c) {
      case 0: text += "<NUL>"; break;
      case 7: text += "<BEL>"; break;
      case 8: text += "<BS>"; break;
      case 10: text += "<LF>"; break;
      case 13: text += "<CR>"; break;
      case 27: text += "<ESC>"; break;
      default:
        // Other control bytes show as their number, 26 as "<26>"; bytes from 32 up pass unchanged.
        if (c < 32) {
          text += "<" + std::to_string(c) + ">";
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  return text;
}

namespace {

void writeReport(ProgramEnd&) {
  std::string local;
  for (int row = 1; row <= 25; row++) {
    std::string line = localRowText(row);
    // Empty rows are left out, so the report does not show which row a text stood on.
    if (line.empty()) continue;
    if (!local.empty()) local += '/';
    local += line;
  }
  std::string waits;
  for (int ms : fake.clock.waits) {
    if (!waits.empty()) waits += ',';
    waits += std::to_string(ms);
  }
  std::string dtr;
  // One digit per change, in order: raised and then dropped reads "10".
  for (bool raised : fake.line.dtrChanges) dtr += raised ? '1' : '0';
  std::fprintf(stderr, "caller:%s|local:%s|clock:%lld|waits:%s|dtr:%s\n",
               visibleText(fake.line.sent).c_str(), local.c_str(),
               static_cast<long long>(fake.clock.nowMs), waits.c_str(),
               dtr.c_str());
}

}  // namespace

void reportStateOnExit() { setEndStep(EndLayer::door, writeReport); }
