// SPDX-License-Identifier: MIT
// Screen-file display (showAnsiFile) of any file, paged or not. The first
// byte puts up to 128 KiB of plain lines in front of the rest, and the
// second may put a SAUCE record and comment block of up to 255 lines after
// it, so that small inputs still cross the display's read blocks and
// held-back window. Shown
// without paging, the caller must receive the picture (the file up to its
// first byte 26, or without one up to a trailing SAUCE record and its
// comment block) as a plain reading of the whole file in one piece makes
// it: pipe codes applied, NUL bytes dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/output.h"
#include "door/screen_file.h"
#include "harness.h"
#include "platform/fake_platform.h"

namespace {

std::size_t pictureEnd(const std::string& file) {
  const std::size_t mark = file.find('\x1a');
  if (mark != std::string::npos) return mark;
  const std::size_t size = file.size();
  if (size < 128) return size;
  const std::size_t record = size - 128;
  if (file.compare(record, 7, "SAUCE00") != 0) return size;
  const std::size_t comments = static_cast<uint8_t>(file[record + 104]);
  if (comments == 0) return record;
  const std::size_t block = 5 + comments * 64;
  if (record >= block && file.compare(record - block, 5, "COMNT") == 0) {
    return record - block;
  }
  return record;
}

// The picture read in one piece: a "|" that starts a pipe code applies it
// and hides the code; every other byte but NUL is shown.
void showPicture(std::string_view picture) {
  std::string run;
  for (std::size_t i = 0; i < picture.size(); i++) {
    if (picture[i] == '|' && i + 2 < picture.size()) {
      sendText(run);
      run.clear();
      if (parsePipeCode(picture.substr(i, 3))) {
        i += 2;
        continue;
      }
    }
    if (picture[i] != '\0') run += picture[i];
  }
  sendText(run);
}

std::string filler(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "A plain line of a long screen file.\r\n";
  text.resize(size);
  return text;
}

// A SAUCE record saying |comments| comment lines, after their COMNT block
// when |withBlock|.
std::string sauceTrailer(std::size_t comments, bool withBlock) {
  std::string trailer;
  if (withBlock) {
    trailer = "COMNT";
    for (std::size_t i = 0; i < comments; i++) {
      trailer += std::string(63, 'c') + "\n";
    }
  }
  std::string record = "SAUCE00" + std::string(121, ' ');
  record[104] = static_cast<char>(comments);
  return trailer + record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t fillerSize =
      data[0] < 128 ? data[0] * 64u : (data[0] - 128u) * 1031u;
  const bool paged = data[1] & 1;
  const char answer = (data[1] & 2) ? 'N' : '\r';
  // Bits 2 and 3 end the file with a SAUCE record, with or without the
  // comment block it announces, so that blocks of up to 255 lines occur.
  const bool sauce = data[1] & 4;
  const bool withBlock = data[1] & 8;
  const std::size_t comments = data[2];
  std::string file =
      filler(fillerSize) +
      std::string(reinterpret_cast<const char*>(data + 3), size - 3);
  if (sauce) file += sauceTrailer(comments, withBlock);
  putFile("SCREEN.ANS", file);

  std::size_t lines = 0;
  for (char c : file) lines += c == '\n';

  startFuzzSession(false);
  queueLocalKeys(answer, lines / 22 + 2);
  showAnsiFile("SCREEN", paged);
  if (paged) return 0;
  const std::string shown = fake.line.sent;

  startFuzzSession(false);
  showPicture(std::string_view(file).substr(0, pictureEnd(file)));
  if (shown != fake.line.sent) {
    propertyFailed("the caller did not receive the picture");
  }
  return 0;
}
