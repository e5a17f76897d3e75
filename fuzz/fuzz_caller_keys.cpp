// SPDX-License-Identifier: MIT
// The caller's key input (readKey on the fake line) for any bytes: cursor
// keys and other ESC sequences, split wherever the bytes end, read one key
// at a time or echoed by a sysop chat that the sysop opens before the bytes
// and closes after them. Every byte is used up and no read takes more keys
// than there were bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/session.h"
#include "harness.h"
#include "platform/fake_platform.h"

namespace {

constexpr uint8_t scanAltC = 46;

bool chatClosed = false;

// In a chat the sysop closes it with Alt-C once the caller's bytes are all
// read, then presses Enter for the read that opened it.
void sysopAfterCaller() {
  rewindClock();
  if (!fake.line.typed.empty() || !fake.keyboard.keys.empty()) return;
  if (doorSession.chat.inChat && !chatClosed) {
    typeLocalScan(scanAltC);
    chatClosed = true;
  } else if (!doorSession.chat.inChat) {
    typeLocal("\r");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool chat = data[0] & 1;
  startFuzzSession(false);
  typeFromCaller(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  if (chat) {
    chatClosed = false;
    fake.onWait = sysopAfterCaller;
    typeLocalScan(scanAltC);
    readKey();
    if (!fake.line.typed.empty()) propertyFailed("the chat left bytes unread");
    return 0;
  }

  std::size_t reads = 0;
  while (!fake.line.typed.empty()) {
    rewindClock();
    readKey();
    if (++reads > size) propertyFailed("more keys than bytes");
  }
  return 0;
}
