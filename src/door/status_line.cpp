#include "door/status_line.h"

#include "door/output.h"
#include "door/session.h"
#include "screen/text_screen.h"
#include "support/text.h"

namespace {

constexpr int statusRow = screenRows;

// The status line's colours go to the local attribute only; the caller never
// sees this row.
void localForeground(uint8_t color) {
  textAttr = static_cast<uint8_t>((textAttr & 0x70) | (color & 0x0F));
}

void localBackground(uint8_t color) {
  textAttr = static_cast<uint8_t>((textAttr & 0x8F) | ((color & 7) << 4));
}

void putText(int column, std::string_view text, uint8_t foreground) {
  localForeground(foreground);
  writeVideoText(column, statusRow, text);
}

void drawStatusDisplay() {
  const DoorSession& s = doorSession;
  localBackground(s.statusBackground);
  writeVideoText(1, statusRow, repeatChar(' ', screenColumns));
  putText(1, centerText(s.doorTitle, screenColumns - 1), s.statusTextColor);
  putText(1, " [    ]", s.statusFrameColor);
  putText(53, "[    ]      \xB3 ", s.statusFrameColor);
  putText(3, "u", s.statusHighlightColor);
  putText(4, "ser", s.statusTextColor);
  putText(54, "t", s.statusHighlightColor);
  putText(55, "ime", s.statusTextColor);
  putText(67, "a", s.statusHighlightColor);
  putText(68, "lt", s.statusTextColor);
  putText(70, "-", s.statusFrameColor);
  putText(71, "z ", s.statusHighlightColor);
  putText(73, "/", s.statusFrameColor);
  putText(75, "h", s.statusHighlightColor);
  putText(76, "elp  ", s.statusTextColor);
  putText(9, s.userName, s.statusHighlightColor);
  putText(60, intToStr(minutesLeft()), s.statusHighlightColor);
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
  if (!doorSession.statusLineEnabled) return;
  doorSession.sysopHelpShown = true;
  uint8_t savedAttr = textAttr;
  localBackground(doorSession.statusBackground);
  localForeground(doorSession.statusTextColor);
  writeVideoText(1, statusRow,
                 padToWidth("  alt-c / chat  \xB3  alt-h / hangup  \xB3  "
                            "alt-k / kick  \xB3  alt-z / return ",
                            screenColumns - 1));
  textAttr = savedAttr;
}

void refreshTimeLeft(int minutes) {
  uint8_t savedAttr = textAttr;
  localForeground(doorSession.statusHighlightColor);
  localBackground(doorSession.statusBackground);
  // Five columns: a time left of 10000 minutes or more is shown whole, and
  // its last digit goes when it shrinks to four.
  writeVideoText(60, statusRow, padToWidth(intToStr(minutes), 5));
  textAttr = savedAttr;
}
