// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.h"

#include <cstring>

#include "terminal/control_chars.h"
#include "terminal/cp437.h"
#include "terminal/pc_keys.h"

namespace {

// A sequence longer than this without its final byte is noise.
constexpr std::size_t longestSequence = 16;

DecodedKey character(uint8_t ch, std::size_t consumed) {
  return {consumed, {ch, 0}, 1};
}

DecodedKey extended(uint8_t scan, std::size_t consumed) {
  if (scan == 0) return {consumed, {0, 0}, 0};
  return {consumed, {0, scan}, 2};
}

DecodedKey needMore() { return {0, {0, 0}, 0}; }

// The final letter of ESC "[" or ESC "O" for the cursor block and F1-F4.
uint8_t letterScanCode(uint8_t final) {
  switch (final) {
    case 'A': return scanUp;
    case 'B': return scanDown;
    case 'C': return scanRight;
    case 'D': return scanLeft;
    case 'H': return scanHome;
    case 'F': return scanEnd;
    case 'P': return scanF1;
    case 'Q': return scanF1 + 1;
    case 'R': return scanF1 + 2;
    case 'S': return scanF1 + 3;
    case 'Z': return scanShiftTab;
    default: return 0;
  }
}

// The number of ESC "[" n "~" (the VT220 editing and function keys).
uint8_t tildeScanCode(int number) {
  switch (number) {
    case 1: case 7: return scanHome;
    case 2: return scanInsert;
    case 3: return scanDelete;
    case 4: case 8: return scanEnd;
    case 5: return scanPageUp;
    case 6: return scanPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint8_t>(scanF1 + number - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint8_t>(scanF6 + number - 17);
    case 23: case 24:
      return static_cast<uint8_t>(scanF11 + number - 23);
    default: return 0;
  }
}

// ESC "[" parameters final. Modifier parameters ("1;5A") are read past:
// the PC key is the unmodified one.
DecodedKey decodeCsi(const uint8_t* bytes, std::size_t size, bool complete) {
  if (size < 3) return complete ? extended(altScanCode('['), 2) : needMore();
  // The Linux console's F1-F5: ESC "[[A" to ESC "[[E".
  if (bytes[2] == '[') {
    if (size < 4) return complete ? extended(altScanCode('['), 2) : needMore();
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      return extended(static_cast<uint8_t>(scanF1 + bytes[3] - 'A'), 4);
    }
    return extended(0, 4);
  }
  int firstNumber = 0;
  bool inFirst = true;
  for (std::size_t i = 2; i < size; i++) {
    uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (inFirst && firstNumber < 1000) firstNumber = firstNumber * 10 + (b - '0');
    } else if (b >= 0x20 && b <= 0x3F) {
      inFirst = false;
    } else if (b >= 0x40 && b <= 0x7E) {
      if (b == '~') return extended(tildeScanCode(firstNumber), i + 1);
      return extended(letterScanCode(b), i + 1);
    } else {
      // A control byte cuts the sequence short; it is a key of its own.
      return extended(0, i);
    }
    if (i + 1 >= longestSequence) return extended(0, i + 1);
  }
  return complete ? extended(0, size) : needMore();
}

// ESC "O" final: the cursor keys and F1-F4 in application mode, and the
// keypad in application keypad mode.
DecodedKey decodeSs3(const uint8_t* bytes, std::size_t size, bool complete) {
  if (size < 3) return complete ? extended(altScanCode('O'), 2) : needMore();
  uint8_t final = bytes[2];
  if (final == 'M') return character(13, 3);
  if (final == 'X') return character('=', 3);
  if (final >= 'j' && final <= 'y') {
    return character(static_cast<uint8_t>("*+,-./0123456789"[final - 'j']), 3);
  }
  return extended(letterScanCode(final), 3);
}

// A UTF-8 character typed at the terminal, as its CP437 byte; dropped when
// it is malformed or CP437 has no such glyph.
DecodedKey decodeUtf8(const uint8_t* bytes, std::size_t size, bool complete) {
  const uint8_t lead = bytes[0];
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4) return extended(0, 1);
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; i++) {
    if (i >= size) return complete ? extended(0, i) : needMore();
    if ((bytes[i] & 0xC0) != 0x80) return extended(0, i);
    codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
  }
  const int ch = unicodeToCp437(codePoint);
  // Below 128 the byte is the ASCII character itself, typed plainly.
  if (ch < 128) return extended(0, length);
  return character(static_cast<uint8_t>(ch), length);
}

}  // namespace

uint8_t altScanCode(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  switch (ch) {
    case 'Q': return 16;
    case 'W': return 17;
    case 'E': return 18;
    case 'R': return 19;
    case 'T': return 20;
    case 'Y': return 21;
    case 'U': return 22;
    case 'I': return 23;
    case 'O': return 24;
    case 'P': return 25;
    case '[': return 26;
    case ']': return 27;
    case 'A': return 30;
    case 'S': return 31;
    case 'D': return 32;
    case 'F': return 33;
    case 'G': return 34;
    case 'H': return scanAltH;
    case 'J': return 36;
    case 'K': return scanAltK;
    case 'L': return 38;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case 'Z': return scanAltZ;
    case 'X': return 45;
    case 'C': return scanAltC;
    case 'V': return 47;
    case 'B': return 48;
    case 'N': return 49;
    case 'M': return 50;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9':
      return static_cast<uint8_t>(120 + ch - '1');
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    default: return 0;
  }
}

DecodedKey decodeKey(const uint8_t* bytes, std::size_t size, bool complete) {
  uint8_t first = bytes[0];
  if (first == 127) return character(8, 1);
  // A NUL would read as the start of an extended key.
  if (first == 0) return extended(0, 1);
  if (first >= 0x80) return decodeUtf8(bytes, size, complete);
  if (first != ascii::esc) return character(first, 1);

  if (size < 2) return complete ? character(ascii::esc, 1) : needMore();
  uint8_t second = bytes[1];
  if (second == '[') return decodeCsi(bytes, size, complete);
  if (second == 'O') return decodeSs3(bytes, size, complete);
  if (second == 127 || second == 8) return extended(scanBackspace, 2);
  uint8_t alt = altScanCode(second);
  if (alt != 0) return extended(alt, 2);
  return character(ascii::esc, 1);
}

std::size_t addKeyBytes(KeyBytes& pending, const uint8_t* data,
                        std::size_t size, int64_t nowMs) {
  std::size_t room = sizeof pending.bytes - pending.count;
  std::size_t take = size < room ? size : room;
  if (take == 0) return 0;
  if (pending.count == 0) pending.sinceMs = nowMs;
  std::memcpy(pending.bytes + pending.count, data, take);
  pending.count += take;
  return take;
}

std::size_t decodeKeyBytes(KeyBytes& pending, int64_t nowMs, uint8_t* keys,
                           std::size_t room) {
  std::size_t appended = 0;
  while (pending.count > 0 && room - appended >= 2) {
    bool complete = nowMs - pending.sinceMs >= loneEscapeMs ||
                    pending.count == sizeof pending.bytes;
    DecodedKey key = decodeKey(pending.bytes, pending.count, complete);
    if (key.consumed == 0) break;
    for (int i = 0; i < key.count; i++) keys[appended++] = key.keys[i];
    pending.count -= key.consumed;
    std::memmove(pending.bytes, pending.bytes + key.consumed, pending.count);
  }
  return appended;
}
