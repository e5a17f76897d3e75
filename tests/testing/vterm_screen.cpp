// SPDX-License-Identifier: MIT
#include "testing/vterm_screen.h"

#include <vterm.h>

#include <string>

#include "terminal/cp437.h"
#include "terminal/pc_colors.h"
#include "screen/text_screen.h"

namespace {

// Turns the byte stream a caller received into a screen that tests can read in PC terms. Incoming
// bytes are converted from CP437 to UTF-8, with cursor save and restore picked out on the way, and
// written to libvterm in blocks; reading goes the other way, from libvterm's cells back to CP437
// bytes and PC colours. Replies of the terminal collect in a buffer until they are taken.
// Positions count from 1 outside and from 0 in libvterm. The last two functions read the program's
// own local screen in the same text form, so both can be compared.
constexpr int rows = 25;
constexpr int columns = 80;
constexpr std::size_t blockSize = 4096;

uint8_t pcColor(const VTermColor& color, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    const uint8_t index = color.indexed.idx;
    // pcColorOf supplies the hue and bit 8 of the index is kept, so index 9 stays bright.
    if (index < 16) return static_cast<uint8_t>(pcColorOf(index) | (index & 8));
  }
  // Colours beyond the sixteen are never sent by the door.
  return foreground ? 7 : 0;
}

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

TestTerminal::TestTerminal() {
  vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  // libvterm keeps the pointer to this object for its replies, so the object must stay at its
  // address.
  vterm_output_set_callback(
      vt,
      [](const char* bytes, std::size_t count, void* self) {
        static_cast<TestTerminal*>(self)->answers.append(bytes, count);
      },
      this);
  screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
}

TestTerminal::~TestTerminal() { vterm_free(vt); }

namespace {

void writeInBlocks(VTerm* vt, std::string_view encoded) {
  std::size_t at = 0;
  while (at < encoded.size()) {
    // 5000 bytes go as 4096 and 904. If a three-byte character starts at offset 4095, the first
    // block is stretched to 4098.
    std::size_t end = at + blockSize < encoded.size() ? at + blockSize : encoded.size();
    // A block never ends inside a UTF-8 sequence.
    while (end < encoded.size() && (static_cast<uint8_t>(encoded[end]) & 0xC0) == 0x80) end++;
    vterm_input_write(vt, encoded.data() + at, end - at);
    at = end;
  }
}

}  // namespace

// |escapeState| is 0 for plain text, 1 after ESC and 2 after ESC "[". It is kept between calls, so
// a sequence split over two feeds is still recognised, and an ESC at the very end waits for the
// next feed.
void TestTerminal::feed(std::string_view bytes) {
  std::string encoded;
  encoded.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const uint8_t ch = static_cast<uint8_t>(c);
    // ESC and "[" are held back until the next byte shows whether they
    // begin a save or a restore.
    if (escapeState == 2 && (ch == 's' || ch == 'u')) {
      // The text before the sequence must reach libvterm first, or the cursor read below would be
      // an old one and a restore would act before that text.
      writeInBlocks(vt, encoded);
      encoded.clear();
      if (ch == 's') {
        savedColumn = cursorColumn();
        savedRow = cursorRow();
      } else {
        const std::string move = "\x1b[" + std::to_string(savedRow) + ";" + std::to_string(savedColumn) + "H";
        vterm_input_write(vt, move.data(), move.size());
      }
      escapeState = 0;
      continue;
    }
    if (escapeState == 1 && ch == '[') {
      escapeState = 2;
      continue;
    }
    // The sequence was not a save or restore, so the held bytes are given back before this one:
    // for ESC "[2J" the "2" releases ESC "[" and then follows it. After ESC ESC the first is
    // released and the second held.
    if (escapeState == 1) encoded.push_back('\x1b');
    if (escapeState == 2) encoded.append("\x1b[");
    escapeState = 0;
    if (ch == 0x1b) {
      escapeState = 1;
    } else if (ch < 0x80 || utf8) {
      encoded.push_back(c);
    } else {
      appendUtf8(encoded, cp437ToUnicode(ch));
    }
  }
  writeInBlocks(vt, encoded);
}

std::string TestTerminal::takeAnswers() {
  std::string taken;
  taken.swap(answers);
  return taken;
}

void TestTerminal::feedUtf8(std::string_view bytes) { writeInBlocks(vt, bytes); }

TerminalCell TestTerminal::cell(int column, int row) const {
  VTermScreenCell c{};
  VTermPos pos{row - 1, column - 1};
  TerminalCell result{' ', 7, 0, false};
  // A position libvterm refuses reads as a grey blank on black.
  if (!vterm_screen_get_cell(screen, pos, &c)) return result;
  if (c.chars[0] != 0) {
    const int byte = unicodeToCp437(c.chars[0]);
    result.character = byte < 0 ? '?' : static_cast<uint8_t>(byte);
  }
  uint8_t foreground = pcColor(c.fg, true);
  uint8_t background = pcColor(c.bg, false);
  // Bold is applied before the swap, so it belongs to the text colour. Bold 7 on 0 in reverse
  // becomes 15 on 0, then 0 on 15, and the mask below leaves 0 on 7.
  if (c.attrs.bold) foreground |= 8;
  if (c.attrs.reverse) {
    const uint8_t swap = foreground;
    foreground = background;
    background = swap;
  }
  result.foreground = foreground;
  result.background = background & 7;
  result.blink = c.attrs.blink;
  return result;
}

uint8_t TestTerminal::character(int column, int row) const { return cell(column, row).character; }

uint8_t TestTerminal::attribute(int column, int row) const {
  const TerminalCell c = cell(column, row);
  // Yellow 14 on blue 1 with blink gives 14 + 16 + 128 = 0x9E.
  return static_cast<uint8_t>(c.foreground | c.background << 4 | (c.blink ? 0x80 : 0));
}

std::string TestTerminal::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns; column++) text.push_back(static_cast<char>(character(column, row)));
  return trimRight(text);
}

std::string TestTerminal::screenText() const {
  std::string text;
  for (int row = 1; row <= rows; row++) text += rowText(row) + "\n";
  return text;
}

int TestTerminal::cursorColumn() const {
  VTermPos pos;
  // The position comes from libvterm's state layer, which counts from 0.
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.col + 1;
}

int TestTerminal::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.row + 1;
}

// Reads the program's screen through cellCharacter, with no TestTerminal involved.
std::string localRowText(int row) {
  std::string text;
  for (int column = 1; column <= screenColumns; column++) text.push_back(static_cast<char>(cellCharacter(column, row)));
  return trimRight(text);
}

std::string localScreenText() {
  std::string text;
  for (int row = 1; row <= screenRows; row++) text += localRowText(row) + "\n";
  return text;
}
