// SPDX-License-Identifier: MIT
// caller_screen: shows as plain text what a caller's terminal displayed.
//
//   caller_screen FILE
//
// FILE holds the bytes the door sent to the caller (CP437 text and ANSI
// sequences). They are rendered on an 80 x 25 terminal, and the last screen
// that showed anything, as it stood just before a clear or at the end, is
// printed as UTF-8 rows, from the first row to the last one that holds
// anything, trailing blanks cut.
// Exit status: 0, or 1 when FILE cannot be read, 2 on a usage error.

#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cp437.h"

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// Control bytes and ASCII pass unchanged, so the terminal acts on them;
// every other byte becomes the UTF-8 form of its glyph.
std::string callerBytesToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      appendUtf8(out, cp437ToUnicode(b));
    }
  }
  return out;
}

// The caller's terminal is ANSI.SYS-like: ESC "[s" and ESC "[u" save and
// restore the cursor, which a VT terminal does with ESC "7" and ESC "8".
std::string ansiSysToVt(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 2 < bytes.size() && bytes[i + 1] == '[' &&
        (bytes[i + 2] == 's' || bytes[i + 2] == 'u')) {
      out += '\x1b';
      out += bytes[i + 2] == 's' ? '7' : '8';
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

using Screen = std::vector<std::string>;

Screen readScreen(VTermScreen* screen) {
  Screen text(rows);
  for (int row = 0; row < rows; ++row) {
    std::string& line = text[row];
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        line += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        appendUtf8(line, cell.chars[i]);
      }
      if (cell.width > 1) column += cell.width - 1;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return text;
}

bool isBlank(const Screen& screen) {
  for (const std::string& line : screen) {
    if (!line.empty()) return false;
  }
  return true;
}

void printScreen(const Screen& screen) {
  int last = rows - 1;
  while (last >= 0 && screen[last].empty()) --last;
  for (int row = 0; row <= last; ++row) {
    std::printf("%s\n", screen[row].c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: caller_screen FILE\n");
    return 2;
  }
  const char* path = argv[1];

  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::perror(path);
    return 1;
  }
  std::string bytes;
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, got);
  }
  bool readError = std::ferror(file);
  std::fclose(file);
  if (readError) {
    std::perror(path);
    return 1;
  }

  VTerm* terminal = vterm_new(rows, columns);
  vterm_set_utf8(terminal, 1);
  VTermScreen* screen = vterm_obtain_screen(terminal);
  vterm_screen_reset(screen, 1);

  // The screen is taken just before each erase-display, the door's clear.
  // The door homes the cursor itself after each clear.
  constexpr std::string_view clear = "\x1b[2J";
  Screen last;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t at = bytes.find(clear, start);
    std::size_t end = at == std::string::npos ? bytes.size() : at;
    std::string text = callerBytesToUtf8(
        ansiSysToVt(std::string_view(bytes).substr(start, end - start)));
    vterm_input_write(terminal, text.data(), text.size());
    Screen now = readScreen(screen);
    if (!isBlank(now)) last = now;
    if (at == std::string::npos) break;
    vterm_input_write(terminal, clear.data(), clear.size());
    start = at + clear.size();
  }
  vterm_free(terminal);

  if (!last.empty()) printScreen(last);
  return 0;
}
