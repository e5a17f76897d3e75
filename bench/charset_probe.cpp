// SPDX-License-Identifier: MIT
// What --charset=auto costs at the start: the door's time from its launch
// to its first screen (the first clear the caller receives), on a pty, with
// no --charset (the baseline), and with auto and a terminal that answers at
// once or never. Prints the medians, what auto adds and the ratios.
//
// Usage: charset_probe [runs]   (9 by default)

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int runMs = 30000;

double nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

enum class Terminal { none, answers, silent };

// Milliseconds from the launch to the first clear, or -1.
double startUpMs(const std::string& node, Terminal terminal) {
  DoorProcess door;
  std::vector<std::string> arguments;
  if (terminal != Terminal::none) arguments = {"--charset=auto"};
  const double start = nowMs();
  if (!launchDoor(door, {.workDir = node,
                         .arguments = arguments,
                         .link = CallerLink::pty}))
    return -1;
  if (terminal == Terminal::answers) {
    if (!waitForCaller(door, "\x1b[6n", runMs)) return -1;
    // A UTF-8 terminal: the probe's character took one cell.
    writeCaller(door, "\x1b[1;2R");
  }
  if (!waitForCaller(door, "\x1b[2J", runMs)) return -1;
  // The door record kills what is left of the door.
  return nowMs() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  TempDirectory node;
  layOutNode(node.path, NodeSetup{});

  const Terminal kinds[] = {Terminal::none, Terminal::answers,
                            Terminal::silent};
  std::vector<double> times[3];
  // Interleaved, so that a change in the machine's load touches all three.
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 3; ++k) {
      const double ms = startUpMs(node.path, kinds[k]);
      if (ms < 0) {
        std::fprintf(stderr, "a run did not reach its first screen\n");
        return 1;
      }
      times[k].push_back(ms);
    }
  }
  const double baseline = median(times[0]);
  const double answered = median(times[1]);
  const double silent = median(times[2]);
  for (int k = 0; k < 3; ++k) {
    std::sort(times[k].begin(), times[k].end());
    std::printf("runs of case %d, fastest to slowest:", k + 1);
    for (double ms : times[k]) std::printf(" %.1f", ms);
    std::printf("\n");
  }
  std::printf("start to first screen, median of %d runs on a pty:\n", runs);
  std::printf("  1 no --charset (baseline):        %8.1f ms\n", baseline);
  std::printf("  2 auto, terminal answers at once: %8.1f ms  (+%.1f ms, %.2f x baseline)\n",
              answered, answered - baseline, answered / baseline);
  std::printf("  3 auto, terminal never answers:   %8.1f ms  (+%.1f ms, %.2f x baseline)\n",
              silent, silent - baseline, silent / baseline);
  return 0;
}
