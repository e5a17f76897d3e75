// SPDX-License-Identifier: MIT
// What an attached client sends the door: any bytes taken by the door's
// frame reader in the pieces the input says, each frame's keys through the
// key decoder. The reader never holds more than one frame of the largest
// payload it accepts, its frames do not depend on where the reads cut the
// bytes, and the decoder never makes more keys than bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "attach/protocol.h"
#include "terminal/key_decoder.h"

namespace {

struct Result {
  std::vector<std::string> frames;
  bool broken = false;
  std::size_t keys = 0;
  std::size_t keyBytes = 0;
};

Result read(const uint8_t* data, std::size_t size, std::size_t piece) {
  Result result;
  FrameReader reader(maxClientPayload);
  KeyBytes pending;
  int64_t nowMs = 0;
  for (std::size_t at = 0; at < size && !reader.broken;) {
    std::size_t take = std::min<std::size_t>({piece, size - at, frameRoom(reader)});
    if (take == 0) propertyFailed("the reader has no room and no whole frame");
    feedFrames(reader, std::string_view(reinterpret_cast<const char*>(data + at), take));
    at += take;
    if (reader.buffer.size() > frameHeaderSize + maxClientPayload) {
      propertyFailed("the reader holds more than one frame");
    }
    uint8_t kind = 0;
    std::string payload;
    while (nextFrame(reader, kind, payload)) {
      result.frames.push_back(std::string(1, char(kind)) + payload);
      if (kind != attachFrame::keys) continue;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(payload.data());
      for (std::size_t done = 0; done < payload.size();) {
        std::size_t added = addKeyBytes(pending, bytes + done, payload.size() - done, nowMs);
        done += added;
        result.keyBytes += added;
        uint8_t keys[128];
        nowMs += 100;
        std::size_t made = decodeKeyBytes(pending, nowMs, keys, sizeof keys);
        result.keys += made;
        if (added == 0 && made == 0) propertyFailed("the key buffer is stuck");
      }
    }
  }
  result.broken = reader.broken;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 64;
  Result whole = read(data + 1, size - 1, size);
  Result cut = read(data + 1, size - 1, piece);
  if (whole.frames != cut.frames || whole.broken != cut.broken) {
    propertyFailed("the frames depend on where the reads cut the bytes");
  }
  // A key is one byte, or 0 and a scan code for one sequence of two bytes
  // or more.
  if (cut.keys > 2 * cut.keyBytes) propertyFailed("more keys than bytes");
  return 0;
}
