// SPDX-License-Identifier: MIT
#include "door/prompts.h"

#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "support/text.h"
#include "terminal/control_chars.h"

namespace {

constexpr char fullBlock = '\xDB';

}  // namespace

void pressAnyKey() {
  printPiped(doorSession.prompts.pausePrompt);
  // The key only ends the wait; its value is dropped.
  readKey();
}

bool askYesNo(bool yesPreselected) {
  // Read before any drawing, because the bar and the block change both colours; they are put back
  // after the loop.
  const uint8_t foreground = currentForeground();
  const uint8_t background = currentBackground();
  bool yes = yesPreselected;

  auto drawBar = [&] {
    // Relies on the saveCursor() call made before the first draw, so each redraw covers the
    // previous bar.
    restoreCursor();
    printPiped(yes ? doorSession.prompts.yesSelectedBar
                   : doorSession.prompts.noSelectedBar);
    setForeground(0);
  };

  saveCursor();
  // Pipe codes take no cells, so they are stripped before counting the blanks.
  const Text bar = stripPipeCodes(doorSession.prompts.yesSelectedBar);
  sendText(std::string(bar.size(), ' '));
  setForeground(0);
  setBackground(0);
  sendText(std::string_view(&fullBlock, 1));
  drawBar();

  uint8_t key = 0;
  do {
    key = upperKey(readKey());
    // These keys flip the choice and keep waiting; Y and N set it and end the loop, and CR accepts
    // it as it stands.
    if (doorSession.keys.keyLeft || doorSession.keys.keyRight || key == ' ') {
      yes = !yes;
      drawBar();
    }
    if (key == 'Y') {
      yes = true;
      drawBar();
    }
    if (key == 'N') {
      yes = false;
      drawBar();
    }
  } while (key != ascii::cr && key != 'Y' && key != 'N');

  setForeground(foreground);
  setBackground(background);
  newLine();
  return yes;
}

void closingPause() {
  newLine();
  newLine();
  newLine();
  moveToColumn(31);
  pressAnyKey();
}
