// SPDX-License-Identifier: MIT
#include "door/screen_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "support/files.h"
#include "terminal/control_chars.h"

namespace {


constexpr std::size_t blockSize = 4096;
// A drawing's metadata record sits in the last 128 bytes; a comment block
// of at most 255 lines of 64 bytes and its 5-byte "COMNT" header may come
// right before it. That much of the file, and the two bytes that follow
// the byte being decided, is held back unshown until the end of the file
// tells whether the record is there.
constexpr std::size_t sauceRecordSize = 128;
constexpr std::size_t sauceCommentCountOffset = 104;
constexpr std::size_t commentLineSize = 64;
constexpr std::size_t commentHeaderSize = 5;
constexpr std::size_t heldBack =
    sauceRecordSize + commentHeaderSize + 255 * commentLineSize + 2;
// Plain bytes are sent in runs; a run is sent at this size at the latest.
constexpr std::size_t runLimit = 4096;

struct ScreenFileDisplay {
  bool paged = false;
  uint8_t skipCount = 0;
  uint8_t lineCount = 1;
  std::string run;  // plain bytes decided but not yet sent
};

void sendRun(ScreenFileDisplay& display) {
  if (display.run.empty()) return;
  sendText(display.run);
  display.run.clear();
}

// Returns false when the caller ends the display at the prompt.
bool morePrompt() {
  doorSession.prompts.savedForeground = currentForeground();
  doorSession.prompts.savedBackground = currentBackground();
  printPiped(doorSession.prompts.morePrompt);
  setColors(doorSession.prompts.savedForeground,
            doorSession.prompts.savedBackground);
  const uint8_t key = upperKey(readKey());
  if (key == ascii::esc || key == 'N') return false;
  moveToColumn(1);
  clearToEndOfLine();
  return true;
}

// Decides byte |b| with the two bytes after it in view. Returns false when
// the More prompt ends the display; |b| is then not shown.
bool processByte(ScreenFileDisplay& display, uint8_t b, uint8_t next,
                 uint8_t afterNext, bool moreCheck) {
  if (b == '|') {
    // A colour change sends its own bytes, after the text before it.
    sendRun(display);
    const char code[3] = {'|', static_cast<char>(next),
                          static_cast<char>(afterNext)};
    if (parsePipeCode(std::string_view(code, 3))) display.skipCount = 1;
  }
  if (moreCheck && display.paged && display.lineCount == 23) {
    sendRun(display);
    if (!morePrompt()) return false;
    display.lineCount = 1;
  }
  if (b == '\n') display.lineCount++;
  if (display.skipCount == 0 && b != 0) {
    display.run.push_back(static_cast<char>(b));
    if (display.run.size() >= runLimit) sendRun(display);
  }
  if (display.skipCount != 0) {
    display.skipCount++;
    if (display.skipCount == 4) display.skipCount = 0;
  }
  return true;
}

// Where the picture ends in the file's last bytes bytes[0..size): before a
// trailing metadata record and its comment block, or at |size|.
std::size_t pictureEnd(const std::vector<uint8_t>& bytes) {
  const std::size_t size = bytes.size();
  if (size < sauceRecordSize) return size;
  const std::size_t record = size - sauceRecordSize;
  if (std::memcmp(&bytes[record], "SAUCE00", 7) != 0) return size;
  const std::size_t comments = bytes[record + sauceCommentCountOffset];
  if (comments == 0) return record;
  const std::size_t block = commentHeaderSize + comments * commentLineSize;
  if (record >= block &&
      std::memcmp(&bytes[record - block], "COMNT", commentHeaderSize) == 0) {
    return record - block;
  }
  return record;
}

}  // namespace

void showAnsiFile(std::string_view name, bool paged) {
  std::string path(name);
  if (path.find('.') == std::string::npos) path += ".ANS";

  if (!fileExists(path)) {
    printPipedLine("|03U|11nable to find |15\"" + path +
                   "\"|11!  |03P|11lease inform SysOp.");
    return;
  }

  BinaryFile file;
  if (!openBinary(file, path)) return;

  ScreenFileDisplay display;
  display.paged = paged;

  // bytes[next..] are read but not yet decided. Bytes stay unshown while
  // they may still belong to a trailing record, and the window of two
  // bytes after the one being decided is always in the buffer.
  std::vector<uint8_t> bytes;
  std::size_t next = 0;
  std::size_t end = 0;  // where the display stops, once known
  bool endKnown = false;
  uint8_t block[blockSize];

  while (!endKnown) {
    const long count = readBinary(file, block, blockSize);
    if (count <= 0) {
      // A read error stops the display after what was read.
      end = count == 0 ? pictureEnd(bytes) : bytes.size();
      endKnown = true;
      break;
    }
    const std::size_t before = bytes.size();
    bytes.insert(bytes.end(), block, block + count);
    const void* mark = std::memchr(&bytes[before], ascii::sub, count);
    if (mark != nullptr) {
      end = static_cast<std::size_t>(static_cast<const uint8_t*>(mark) -
                                     bytes.data());
      endKnown = true;
      break;
    }
    while (bytes.size() - next > heldBack) {
      if (!processByte(display, bytes[next], bytes[next + 1],
                       bytes[next + 2], true)) {
        closeBinary(file);
        newLine();
        return;
      }
      next++;
    }
    if (next >= 16 * blockSize) {
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(next));
      next = 0;
    }
  }

  // The last two bytes before the end are decided as if two NUL bytes
  // followed, so a pipe code cut by the end is no code.
  auto at = [&](std::size_t i) -> uint8_t { return i < end ? bytes[i] : 0; };
  for (std::size_t i = next; i < end; i++) {
    if (!processByte(display, bytes[i], at(i + 1), at(i + 2), i + 2 < end)) {
      closeBinary(file);
      newLine();
      return;
    }
  }
  sendRun(display);
  closeBinary(file);
}
