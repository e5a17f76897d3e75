// SPDX-License-Identifier: MIT
// The local ANSI interpreter on any bytes sent to the caller. The block
// path must leave the screen and the interpreter exactly as one ansiWrite
// per byte does, wherever the bytes are cut into blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "harness.h"
#include "screen/ansi.h"
#include "screen/text_screen.h"

namespace {

std::string stateSnapshot() {
  std::string snapshot = screenSnapshot();
  snapshot += ',';
  snapshot += std::to_string(ansiState.mode);
  snapshot += ',';
  snapshot.append(ansiState.parameters, ansiState.parameterLength);
  snapshot += ',';
  snapshot += std::to_string(ansiState.savedColumn);
  snapshot += ',';
  snapshot += std::to_string(ansiState.savedRow);
  return snapshot;
}

void freshScreen() {
  resetLocalScreen();
  resetAnsiState();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  startFuzzSession(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the block path cuts the rest in two.
  const std::size_t cut = data[0] % size;
  data++;
  size--;

  freshScreen();
  for (std::size_t i = 0; i < size; i++) ansiWrite(data[i]);
  const std::string byteByByte = stateSnapshot();

  freshScreen();
  const std::size_t first = cut < size ? cut : size;
  ansiWriteBlock(data, first);
  ansiWriteBlock(data + first, size - first);
  if (stateSnapshot() != byteByByte) {
    propertyFailed("ansiWriteBlock differs from ansiWrite byte by byte");
  }
  return 0;
}
