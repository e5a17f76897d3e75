// SPDX-License-Identifier: MIT
// Tested in tests/verification_scenarios_test.cpp (the screens a caller sees).
#include "verifier/screens.h"

#include <string>
#include <string_view>

#include "door/output.h"
#include "door/prompts.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "support/text.h"
#include "verifier/verifier_state.h"

namespace {

// CP437 box and bullet characters.
constexpr char topLeft = '\xDA';
constexpr char horizontal = '\xC4';
constexpr char topRight = '\xBF';
constexpr char vertical = '\xB3';
constexpr char bottomLeft = '\xC0';
constexpr char bottomRight = '\xD9';
constexpr char bullet = '\xFE';

void printAt(int column, int row, std::string_view text) {
  gotoXY(column, row);
  printPiped(text);
}

// The std::string copies the characters before the temporary Text behind the view is gone, and
// lets callers join the pieces with +.
std::string rule(int width) {
  return std::string(repeatChar(horizontal, width).view());
}

// Label and value as one text, cut at 255 characters like every text.
Text joined(std::string_view label, std::string_view value) {
  // Colour codes in the label count towards the 255 characters too.
  Text text = label;
  text += value;
  return text;
}

}  // namespace

void showHeaderBox() {
  clearScreen();
  // Each row of the box must come to 49 columns, colour codes not counted: here 1 + 47 + 1. The
  // single characters are wrapped in std::string because adding a char to a literal would move its
  // pointer instead of joining text.
  const std::string top = "|07" + std::string(1, topLeft) + "|15" + rule(47) +
                          std::string(1, topRight);
  // Also 49 columns: 1 + 5 + 1 + 14 + 20 + 1 + 5 + 1 + 1. A longer or shorter version text needs
  // the 20 blanks adjusted, or the right border shifts.
  const std::string title = "|07" + std::string(1, vertical) + "     |13" +
                            std::string(1, bullet) + "|11 TOLVEN v1.1.6" +
                            std::string(20, ' ') + "|13" +
                            std::string(1, bullet) + "     |15 " +
                            std::string(1, vertical);
  const std::string empty = "|07" + std::string(1, vertical) +
                            std::string(46, ' ') + "|15 " +
                            std::string(1, vertical);
  const std::string middle = "|07" + std::string(1, vertical) + rule(47) +
                             "|15" + std::string(1, vertical);
  const std::string number = "|07" + std::string(1, vertical) +
                             "    |10 Caller ID Number:" +
                             std::string(24, ' ') + "|15 " +
                             std::string(1, vertical);
  const std::string bottom = "|07" + std::string(1, bottomLeft) + rule(47) +
                             "|15" + std::string(1, bottomRight);

  printAt(16, 2, top);
  printAt(16, 3, title);
  for (int row = 4; row <= 7; ++row) printAt(16, row, empty);
  printAt(16, 8, middle);
  printAt(16, 9, empty);
  printAt(16, 10, number);
  printAt(16, 11, empty);
  printAt(16, 12, bottom);
  // Drawn after the box, because row 10 would otherwise blank it out. The caption ends in column
  // 38 and the right border stands in column 64, so a number of up to 24 characters fits from
  // column 40.
  printAt(40, 10, joined("|15", verifierRun.callerNumber));
  printAt(21, 15,
          "|03L|11ogging |03C|11all |03I|11nformation.. |03P|11lease "
          "|03W|11ait");
  devices.clock.waitMs(2000);
}

// Shows verifierRun as it stands at the call, so it belongs after the screening: a bad name has by
// then set the access status to "Access Restricted".
void showUserInfo() {
  clearScreen();
  const Text level = intToStr(verifierRun.securityLevel);
  const Text calls = intToStr(verifierRun.callCount);

  // The frame is 27 columns wide, and the title with its blanks fills the 25 inside it.
  printAt(26, 3, "|07" + std::string(1, topLeft) + "|15" + rule(25) +
                     std::string(1, topRight));
  printAt(26, 4, "|07" + std::string(1, vertical) +
                     " |10User Information Screen |15" +
                     std::string(1, vertical));
  printAt(26, 5, "|07" + std::string(1, bottomLeft) + rule(25) + "|15" +
                     std::string(1, bottomRight));
  setBackground(0);

  // Each label, with its dots and last blank, takes 22 columns, so the values line up in column
  // 45. A changed label needs its dots recounted.
  printAt(23, 7, joined("|03R|11eal |03N|11ame............ |15",
                        verifierRun.recordName));
  printAt(23, 8, joined("|03H|11andle (Alias)....... |15",
                        verifierRun.recordHandle));
  printAt(23, 9, joined("|03V|11oice |03P|11hone |03N|11umber... |15",
                        verifierRun.voicePhone));
  printAt(23, 10, joined("|03D|11ata |03P|11hone |03N|11umber.... |15",
                         verifierRun.dataPhone));
  printAt(23, 11, joined("|03C|11alling |03F|11rom......... |15",
                         verifierRun.recordLocation));
  printAt(23, 12, joined("|03S|11ecurity |03L|11evel....... |15", level));
  printAt(23, 13, joined("|03N|11umber |03O|11f |03C|11alls...... |15", calls));
  printAt(23, 14, joined("|03A|11ccess |03S|11tatus........ |15",
                         verifierRun.accessStatus));
  devices.clock.waitMs(1000);
  // Drops keys that arrived while the screen was being drawn and during the wait, so that they do
  // not answer the closing pause at once.
  linkPurgeInput();
  closingPause();
}
