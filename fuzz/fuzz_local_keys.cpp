// SPDX-License-Identifier: MIT
// The sysop terminal's key bytes through decodeKey, taken as they arrive
// (more may follow) and once the lone-escape time has passed. A key always
// uses bytes it was given; a key decided before the time passed is the
// same key after it.

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "terminal/key_decoder.h"

namespace {

bool sameKey(const DecodedKey& a, const DecodedKey& b) {
  if (a.consumed != b.consumed || a.count != b.count) return false;
  for (int i = 0; i < a.count; i++) {
    if (a.keys[i] != b.keys[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const std::size_t left = size - at;
    const DecodedKey waiting = decodeKey(data + at, left, false);
    const DecodedKey complete = decodeKey(data + at, left, true);
    if (complete.consumed == 0 || complete.consumed > left ||
        waiting.consumed > left) {
      propertyFailed("a key used no bytes or more than it was given");
    }
    if (complete.count < 0 || complete.count > 2) {
      propertyFailed("a key of more than two PC keys");
    }
    if (waiting.consumed != 0 && !sameKey(waiting, complete)) {
      propertyFailed("the lone-escape time changed a decided key");
    }
    at += complete.consumed;
  }
  return 0;
}
