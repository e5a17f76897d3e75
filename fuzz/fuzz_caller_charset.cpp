// SPDX-License-Identifier: MIT
// The caller's UTF-8 keys for any bytes: through the character-set filter
// over the fake line, with the bytes arriving in two parts cut where the
// input says, against one decoder that takes them all at once; and the
// cursor position report reader on the same bytes. A character cut by the
// line gives the same keys as one that arrives whole, every key sent back
// to a UTF-8 terminal and typed again is the same key, and a report found
// lies inside the bytes and ends with its "R".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "platform/devices.h"
#include "platform/fake_platform.h"
#include "platform/launch_options.h"
#include "platform/links.h"
#include "terminal/caller_charset.h"

namespace {

std::string keysThroughTheLine() {
  std::string keys;
  while (devices.link.inputReady()) keys.push_back(char(devices.link.receive()));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  std::string whole;
  Utf8KeyInput input;
  for (char c : bytes) {
    const int key = takeUtf8Key(input, static_cast<uint8_t>(c));
    if (key >= 0) whole.push_back(static_cast<char>(key));
  }

  startFuzzSession(false);
  launchOptions.charset = CallerCharset::utf8;
  devices.link = withCallerCharset(devices.link);
  if (!devices.link.open(1)) propertyFailed("the filter did not open");
  typeFromCaller(std::string(bytes.substr(0, cut)));
  std::string split = keysThroughTheLine();
  typeFromCaller(std::string(bytes.substr(cut)));
  split += keysThroughTheLine();
  if (split != whole) propertyFailed("the keys depend on where the line cut");

  for (char key : whole) {
    const uint8_t k = static_cast<uint8_t>(key);
    std::vector<uint8_t> sent;
    appendForUtf8Terminal(&k, 1, sent);
    Utf8KeyInput again;
    int typed = -1;
    for (uint8_t b : sent) typed = takeUtf8Key(again, b);
    if (typed != k) propertyFailed("a key sent back does not come back");
  }

  std::size_t end = 0;
  const int column = cursorReportColumn(bytes, end);
  if (column >= 0 && (end == 0 || end > bytes.size() || bytes[end - 1] != 'R'))
    propertyFailed("a report outside the bytes");
  return 0;
}
