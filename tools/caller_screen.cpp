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

namespace {

constexpr int columns = 80;
constexpr int rows = 25;

// Unicode of CP437 bytes 128-255.
constexpr char16_t highHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Control bytes and ASCII pass unchanged, so the terminal acts on them.
std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b == 0x7F) {
      appendUtf8(out, 0x2302);
    } else {
      appendUtf8(out, highHalf[b - 0x80]);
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
  // The caller's terminal is ANSI.SYS-like: ESC "[2J" also homes the cursor.
  constexpr std::string_view clear = "\x1b[2J";
  Screen last;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t at = bytes.find(clear, start);
    std::size_t end = at == std::string::npos ? bytes.size() : at;
    std::string text = cp437ToUtf8(
        ansiSysToVt(std::string_view(bytes).substr(start, end - start)));
    vterm_input_write(terminal, text.data(), text.size());
    Screen now = readScreen(screen);
    if (!isBlank(now)) last = now;
    if (at == std::string::npos) break;
    vterm_input_write(terminal, "\x1b[2J\x1b[H", 7);
    start = at + clear.size();
  }
  vterm_free(terminal);

  if (!last.empty()) printScreen(last);
  return 0;
}
