// SPDX-License-Identifier: MIT
// Throughput of the local ANSI interpreter against libvterm on the same
// bytes: a few MB of generated ANSI art (colour changes, CP437 blocks,
// cursor moves, line ends). Prints MB/s for each, their ratio, and the
// process's peak resident set size.

#include <sys/resource.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "terminal/cp437.h"
#include "screen/ansi.h"
#include "screen/text_screen.h"

namespace {

// Builds one pseudo-random stream of ANSI art in memory and times three ways of consuming it: the
// local interpreter in one block, the same interpreter byte by byte, and libvterm on a UTF-8 copy.
// Each timing function resets or creates its terminal before starting the clock, so setup is not
// counted. The fastest of several rounds is kept for each way, and all rates are computed from the
// size of the original art.
constexpr std::size_t streamBytes = 8 << 20;
constexpr std::size_t vtermBlock = 4096;
constexpr int rounds = 3;

// A fixed linear congruential generator, so every run measures the same bytes.
struct Random {
  uint32_t state = 12345;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat with short periods, so they are dropped;
    // results span 0 to 2^24 - 1.
    return state >> 8;
  }
  // Yields 0 to n - 1; n must not be zero.
  uint32_t below(uint32_t n) { return next() % n; }
};

std::string generateArt() {
  static const uint8_t shades[] = {0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB0, 0xB1, 0xB2, ' ', ' '};
  static const char* words[] = {"TOLVEN", "caller", "node", "ansi", "BBS", "(c)", "--"};
  Random random;
  std::string art;
  art.reserve(streamBytes + 256);
  while (art.size() < streamBytes) {
    if (random.below(40) == 0) {
      art += "\x1b[" + std::to_string(1 + random.below(25)) + ";" + std::to_string(1 + random.below(80)) + "H";
    }
    int column = 0;
    // Counts only the cells that this row's text and cursor moves cover; colour changes add bytes
    // but no columns. The last item may overshoot: a run of 12 begun at 78 ends at 90.
    while (column < 79) {
      switch (random.below(10)) {
        case 0:
          art += "\x1b[" + std::string(random.below(2) ? "0;1;" : "0;") +
                 std::to_string(30 + random.below(8)) + ";" + std::to_string(40 + random.below(8)) + "m";
          break;
        case 1:
          art += "\x1b[" + std::to_string(30 + random.below(8)) + "m";
          break;
        case 2: {
          const int n = 1 + static_cast<int>(random.below(6));
          art += "\x1b[" + std::to_string(n) + "C";
          column += n;
          break;
        }
        case 3: {
          const std::string word = words[random.below(7)];
          art += word;
          column += static_cast<int>(word.size());
          break;
        }
        // Draws 4 to 9 land here, so about six items in ten are runs of a single shade.
        default: {
          const int n = 1 + static_cast<int>(random.below(12));
          const uint8_t shade = shades[random.below(10)];
          for (int i = 0; i < n; i++) art.push_back(static_cast<char>(shade));
          column += n;
          break;
        }
      }
    }
    art += "\x1b[0m\r\n";
  }
  return art;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timeOursBlock(const std::string& art) {
  resetLocalScreen();
  resetAnsiState();
  const auto start = std::chrono::steady_clock::now();
  ansiWriteBlock(reinterpret_cast<const uint8_t*>(art.data()), art.size());
  return secondsSince(start);
}

double timeOursByByte(const std::string& art) {
  resetLocalScreen();
  resetAnsiState();
  const auto start = std::chrono::steady_clock::now();
  for (char c : art) ansiWrite(static_cast<uint8_t>(c));
  return secondsSince(start);
}

// libvterm reads UTF-8: the art is converted before the clock starts.
double timeVterm(const std::string& utf8) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const auto start = std::chrono::steady_clock::now();
  std::size_t at = 0;
  while (at < utf8.size()) {
    // A block is lengthened past any continuation bytes so that no character is split between
    // writes. If byte 4095 is the E2 of E2 96 88, the end moves from 4096 to 4098.
    std::size_t end = at + vtermBlock < utf8.size() ? at + vtermBlock : utf8.size();
    while (end < utf8.size() && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) end++;
    vterm_input_write(vt, utf8.data() + at, end - at);
    at = end;
  }
  const double seconds = secondsSince(start);
  vterm_free(vt);
  return seconds;
}

// Bytes below 0x80, escape sequences included, pass through unchanged; a high byte grows, as 0xDB
// becomes the three bytes of U+2588.
std::string toUtf8(const std::string& art) {
  std::string utf8;
  utf8.reserve(art.size() * 2);
  for (char c : art) {
    const uint8_t ch = static_cast<uint8_t>(c);
    if (ch < 0x80) {
      utf8.push_back(c);
    } else {
      appendUtf8(utf8, cp437ToUnicode(ch));
    }
  }
  return utf8;
}

template <typename Run>
double best(Run run) {
  // Larger than any real timing, so the first round replaces it. The minimum is kept because other
  // load on the machine can only add time.
  double fastest = 1e30;
  for (int i = 0; i < rounds; i++) {
    const double seconds = run();
    if (seconds < fastest) fastest = seconds;
  }
  return fastest;
}

}  // namespace

int main() {
  const std::string art = generateArt();
  const std::string utf8 = toUtf8(art);
  // Also divides the libvterm time, so its larger UTF-8 input does not inflate its rate.
  const double megabytes = static_cast<double>(art.size()) / (1 << 20);

  const double block = best([&] { return timeOursBlock(art); });
  const double byByte = best([&] { return timeOursByByte(art); });
  const double vterm = best([&] { return timeVterm(utf8); });

  rusage usage{};
  // The peak covers the whole process, including both copies of the stream.
  getrusage(RUSAGE_SELF, &usage);

  std::printf("stream: %.2f MB of generated ANSI art (%.2f MB as UTF-8 for libvterm)\n", megabytes,
              static_cast<double>(utf8.size()) / (1 << 20));
  std::printf("ansiWriteBlock:          %9.1f MB/s\n", megabytes / block);
  std::printf("ansiWrite, byte by byte: %9.1f MB/s\n", megabytes / byByte);
  std::printf("libvterm, 4 KB blocks:   %9.1f MB/s\n", megabytes / vterm);
  // With the same megabytes on both sides, the speed ratio reduces to the inverse ratio of times:
  // 0.4 s against 0.1 s gives 4.0x.
  std::printf("ratio ansiWriteBlock / libvterm: %.1fx (target 4x)\n", vterm / block);
  std::printf("peak RSS: %ld KB\n", usage.ru_maxrss);
  return 0;
}
