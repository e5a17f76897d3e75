// SPDX-License-Identifier: MIT
#include "door/status_line.h"

#include "door/output.h"
#include "door/session.h"
#include "door/time_left.h"
#include "screen/text_screen.h"
#include "support/text.h"
#include "terminal/pc_colors.h"

namespace {

constexpr int statusRow = screenRows;

// The status line's colours go to the local attribute only; the caller never
// sees this row.
void localForeground(uint8_t color) {
  textAttr = withForeground(textAttr, color);
}

void localBackground(uint8_t color) {
  textAttr = withBackground(textAttr, color);
}

void putText(int column, std::string_view text, uint8_t foreground) {
  localForeground(foreground);
  writeVideoText(column, statusRow, text);
}

void drawStatusDisplay() {
  const DoorSession& s = doorSession;
  localBackground(s.status.statusBackground);
  writeVideoText(1, statusRow, repeatChar(' ', screenColumns));
  putText(1, centerText(s.node.doorTitle, screenColumns - 1),
          s.status.statusTextColor);
  putText(1, " [    ]", s.status.statusFrameColor);
  putText(53, "[    ]      \xB3 ", s.status.statusFrameColor);
  putText(3, "u", s.status.statusHighlightColor);
  putText(4, "ser", s.status.statusTextColor);
  putText(54, "t", s.status.statusHighlightColor);
  putText(55, "ime", s.status.statusTextColor);
  putText(67, "a", s.status.statusHighlightColor);
  putText(68, "lt", s.status.statusTextColor);
  putText(70, "-", s.status.statusFrameColor);
  putText(71, "z ", s.status.statusHighlightColor);
  putText(73, "/", s.status.statusFrameColor);
  putText(75, "h", s.status.statusHighlightColor);
  putText(76, "elp  ", s.status.statusTextColor);
  putText(9, s.caller.userName, s.status.statusHighlightColor);
  putText(60, intToStr(minutesLeft()), s.status.statusHighlightColor);
}

}  // namespace

void drawStatusLine(bool on) {
  hideCursor();
  int column = cursorColumn();
  int row = cursorRow();
  uint8_t savedAttr = textAttr;
  if (on) {
    drawStatusDisplay();
    setWindow(1, 1, screenColumns, screenRows - 1);
  } else {
    localForeground(3);
    localBackground(0);
    setWindow(1, 1, screenColumns, screenRows);
    moveCursor(1, screenRows);
    consoleClearToEndOfLine();
  }
  textAttr = savedAttr;
  // A remembered row 25 lies outside the rows 1-24 window; the cursor then
  // stays at the window's top left.
  moveCursor(column, row);
  showCursor();
}

void showSysopHelp() {
  if (!doorSession.status.statusLineEnabled) return;
  doorSession.status.sysopHelpShown = true;
  uint8_t savedAttr = textAttr;
  localBackground(doorSession.status.statusBackground);
  localForeground(doorSession.status.statusTextColor);
  writeVideoText(1, statusRow,
                 padToWidth("  alt-c / chat  \xB3  alt-h / hangup  \xB3  "
                            "alt-k / kick  \xB3  alt-z / return ",
                            screenColumns - 1));
  textAttr = savedAttr;
}

void refreshTimeLeft(int minutes) {
  uint8_t savedAttr = textAttr;
  localForeground(doorSession.status.statusHighlightColor);
  localBackground(doorSession.status.statusBackground);
  // Five columns: a time left of 10000 minutes or more is shown whole, and
  // its last digit goes when it shrinks to four.
  writeVideoText(60, statusRow, padToWidth(intToStr(minutes), 5));
  textAttr = savedAttr;
}
