// SPDX-License-Identifier: MIT
// Pipe-coded printing (printPiped, printPipedLine) of any text. The local
// screen is the same whether or not a caller is on line; and, for a text
// without ESC sequences of its own, the caller's bytes fed to an
// interpreter of their own draw the local screen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/output.h"
#include "harness.h"
#include "platform/fake_platform.h"
#include "screen/ansi.h"
#include "screen/text_screen.h"

namespace {

void print(std::string_view text, bool wholeLine) {
  if (wholeLine) {
    printPipedLine(text);
  } else {
    printPiped(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const bool wholeLine = flags & 1;
  const uint8_t startColor = static_cast<uint8_t>((flags >> 1) & 15);
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);

  startFuzzSession(false);
  setColors(startColor, 0);
  fake.line.sent.clear();
  const uint8_t startAttr = textAttr;
  print(text, wholeLine);
  const std::string remoteScreen = screenSnapshot();
  const std::string sent = fake.line.sent;

  startFuzzSession(true);
  setColors(startColor, 0);
  print(text, wholeLine);
  if (screenSnapshot() != remoteScreen) {
    propertyFailed("the local screen depends on the caller being on line");
  }

  // A colour change acts on the local console directly, while the caller's
  // terminal reads its sequence after the text: a text that leaves an ESC
  // sequence open takes the two apart by design.
  if (text.find('\x1b') != std::string_view::npos) return 0;
  // The caller's terminal started with the colours the door had set.
  resetLocalScreen();
  resetAnsiState();
  textAttr = startAttr;
  ansiWriteBlock(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
  if (screenSnapshot() != remoteScreen) {
    propertyFailed("the caller's bytes draw another screen than the local one");
  }
  return 0;
}
