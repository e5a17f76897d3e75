// SPDX-License-Identifier: MIT
// The telnet input filter (telnetFilterInput) on any bytes from the
// caller's client, negotiating as on a socket. The output is never longer
// than the input, and neither it nor the answers depend on where the reads
// cut the bytes; each answer is one three-byte command; data escaped by
// telnetEscapeOutput comes back through the filter as it was, apart from
// the NUL or LF after a CR.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "terminal/telnet.h"

namespace {

std::vector<uint8_t> filtered(const uint8_t* bytes, std::size_t size,
                              std::size_t cut,
                              std::vector<uint8_t>* answers = nullptr) {
  TelnetInput input;
  std::vector<uint8_t> offers, replies;
  telnetOffer(input, offers);
  std::vector<uint8_t> out(size);
  std::size_t written =
      telnetFilterInput(input, bytes, cut, out.data(), 0, replies);
  written += telnetFilterInput(input, bytes + cut, size - cut,
                               out.data() + written, 0, replies);
  if (written > size) propertyFailed("the filter wrote more than it read");
  if (replies.size() % 3 != 0 || replies.size() > size)
    propertyFailed("an answer is not one command for one request");
  out.resize(written);
  if (answers) *answers = replies;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  data++;
  size--;
  const std::size_t at = cut < size ? cut : size;

  std::vector<uint8_t> wholeAnswers, cutAnswers;
  const std::vector<uint8_t> whole = filtered(data, size, size, &wholeAnswers);
  if (filtered(data, size, at, &cutAnswers) != whole ||
      cutAnswers != wholeAnswers) {
    propertyFailed("the filter's output depends on where the reads cut it");
  }

  std::vector<uint8_t> escaped;
  telnetEscapeOutput(data, size, escaped);
  std::vector<uint8_t> expected;
  bool afterCr = false;
  for (std::size_t i = 0; i < size; i++) {
    if (afterCr && (data[i] == 0 || data[i] == 10)) {
      afterCr = false;
      continue;
    }
    afterCr = data[i] == 13;
    expected.push_back(data[i]);
  }
  if (filtered(escaped.data(), escaped.size(), escaped.size()) != expected) {
    propertyFailed("escaped data did not come back through the filter");
  }
  return 0;
}
