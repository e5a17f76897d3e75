// SPDX-License-Identifier: MIT
#include "door/output.h"

#include "door/session.h"
#include "link/caller_link.h"
#include "platform/devices.h"
#include "screen/ansi.h"
#include "screen/text_screen.h"
#include "support/bounded_text.h"
#include "support/text.h"
#include "terminal/control_chars.h"
#include "terminal/pc_colors.h"

namespace {


// The SGR colour digit of PC colour |color| (its low 3 bits).
char ansiColorDigit(uint8_t color) {
  return static_cast<char>('0' + ansiColorOf(color));
}

const uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// What a pipe code does: a foreground (0-15) or a background (16-23 for
// 0-7), or -1 when the three characters are no code.
int pipeCodeTarget(std::string_view code) {
  if (code.size() != 3 || code[0] != '|') return -1;
  char selector = code[1];
  char digit = code[2];
  if (digit < '0' || digit > '9') return -1;
  int value = digit - '0';
  switch (selector) {
    case '0':
      return value;
    case '1':
      return 10 + value;
    case '2':
      return value <= 3 ? 20 + value : -1;
    case 'B':
    case 'b':
      return value <= 7 ? 16 + value : -1;
    default:
      return -1;
  }
}

}  // namespace

void sendText(std::string_view text) {
  // The link collects output and writes it at flush points, so handing it
  // the whole run before the interpreter sees it puts the same bytes on the
  // line as alternating byte by byte.
  if (!doorSession.line.localMode) linkSendBlock(bytesOf(text), text.size());
  ansiWriteBlock(bytesOf(text), text.size());
}

void sendToCaller(std::string_view text) {
  if (doorSession.line.localMode) return;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      if (i > start) linkSendBlock(bytesOf(text) + start, i - start);
      start = i + 1;
    }
  }
}

void newLine() { sendText("\r\n"); }

void ringBell() { sendText("\a"); }

void setForeground(uint8_t color) {
  uint8_t current = currentForeground();
  if (color == current) return;
  if (!doorSession.line.localMode) {
    bool resets = current >= 8 && color < 8;
    Text sequence;
    sequence += ascii::esc;
    sequence += '[';
    if (resets) sequence += "0;";
    if (current < 8 && color >= 8) sequence += "1;";
    sequence += '3';
    sequence += ansiColorDigit(color);
    sequence += 'm';
    if (resets) {
      // "0;" also reset the caller's background: put back the one in force.
      sequence += ascii::esc;
      sequence += "[4";
      sequence += ansiColorDigit(static_cast<uint8_t>(textAttr >> 4));
      sequence += 'm';
    }
    sendToCaller(sequence);
  }
  textAttr = withForeground(textAttr, color);
}

void setBackground(uint8_t color) {
  if (color == currentBackground()) return;
  if (!doorSession.line.localMode) {
    Text sequence;
    sequence += ascii::esc;
    sequence += "[4";
    sequence += ansiColorDigit(color);
    sequence += 'm';
    sendToCaller(sequence);
  }
  textAttr = withBackground(textAttr, color);
}

void setColors(uint8_t foreground, uint8_t background) {
  setForeground(foreground);
  setBackground(background);
}

uint8_t currentForeground() { return textAttr & 0x0F; }

uint8_t currentBackground() { return textAttr >> 4; }

bool parsePipeCode(std::string_view code) {
  int target = pipeCodeTarget(code);
  if (target < 0) return false;
  if (target < 16) {
    setForeground(static_cast<uint8_t>(target));
  } else {
    setBackground(static_cast<uint8_t>(target - 16));
  }
  return true;
}

void printPiped(std::string_view text) {
  // Plain characters are handed on in runs; a run ends where a code applies,
  // so colour changes keep their place among the characters.
  std::size_t runStart = 0;
  int skip = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (skip == 0 && pipeCodeTarget(text.substr(i, 3)) >= 0) {
      if (i > runStart) sendText(text.substr(runStart, i - runStart));
      parsePipeCode(text.substr(i, 3));
      skip = 1;
    }
    if (skip != 0) {
      if (++skip == 4) skip = 0;
      runStart = i + 1;
    }
  }
  if (runStart < text.size()) sendText(text.substr(runStart));
}

void printPipedLine(std::string_view text) {
  Text line(text);
  line += "\r\n";
  printPiped(line);
}

void gotoXY(int column, int row) {
  moveCursor(column, row);
  if (doorSession.line.localMode) return;
  Text sequence;
  sequence += ascii::esc;
  sequence += '[';
  sequence += intToStr(row);
  sequence += ';';
  sequence += intToStr(column);
  sequence += 'H';
  sendToCaller(sequence);
}

void moveToColumn(int column) {
  int current = cursorColumn();
  if (current == column) return;
  Text sequence;
  sequence += ascii::esc;
  sequence += '[';
  if (current < column) {
    sequence += intToStr(column - current);
    sequence += 'C';
  } else {
    sequence += intToStr(current - column);
    sequence += 'D';
  }
  sendText(sequence);
}

void saveCursor() { sendText("\x1b[s"); }

void restoreCursor() { sendText("\x1b[u"); }

void clearScreen() {
  // A PC's ANSI driver homes the cursor on ESC "[2J", VT-style terminals
  // only erase; the ESC "[H" brings both to the top left.
  sendToCaller("\x1b[2J\x1b[H");
  clearWindow();
}

void clearToEndOfLine() {
  sendToCaller("\x1b[K");
  consoleClearToEndOfLine();
}

void errorBeep() {
  devices.console.tone(1100, 100);
  devices.console.tone(900, 100);
  devices.console.tone(800, 50);
  devices.console.tone(900, 100);
  devices.console.tone(1100, 100);
}

void printLocalPiped(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      int color = strToInt(text.substr(i + 1, 2));
      textAttr = withForeground(textAttr, static_cast<uint8_t>(color));
      continue;
    }
    bool afterBar = (i >= 1 && text[i - 1] == '|') ||
                    (i >= 2 && text[i - 2] == '|');
    if (!afterBar) consoleWrite(static_cast<uint8_t>(text[i]));
  }
}

void writeVideoText(int column, int row, std::string_view text) {
  // Column or row 0 would land outside screen memory.
  if (text.empty() || column < 1 || column > screenColumns || row < 1 ||
      row > screenRows) {
    return;
  }
  std::size_t room = static_cast<std::size_t>(screenColumns - column + 1);
  if (text.size() > room) text = text.substr(0, room);
  uint8_t* cell = localScreen.memory + (row - 1) * screenColumns * 2 +
                  (column - 1) * 2;
  for (char c : text) {
    *cell++ = static_cast<uint8_t>(c);
    *cell++ = textAttr;
  }
}
