// SPDX-License-Identifier: MIT
// What a big user record costs the door: a whole run with the number
// confirmed (the record read, then written back) on records of 2363 bytes
// (the baseline), 5000 bytes, 64 MiB of data after the record and a sparse
// 2 GiB one. At the closing pause, after the write, the door's peak
// resident memory (VmHWM) and peak address space (VmPeak) are read from
// /proc; each is printed with its ratio to the baseline of the same run,
// with the time from the answer to the pause.
//
// Usage: record_memory

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

const std::string questionText = " the number you usually call from? ";
const std::string pauseText = " Press Any Key";

double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures {
  long peakResidentKb = -1;
  long peakAddressKb = -1;
  double writeSeconds = -1;
  bool ok = false;
};

// Gives the record its size: |dense| bytes of data after the record, then
// a hole up to |size|.
void shapeRecord(const std::string& path, off_t dense, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY);
  std::vector<char> block(1 << 20, 'T');
  for (off_t at = 2363; at < 2363 + dense; at += off_t(block.size())) {
    const off_t left = 2363 + dense - at;
    const std::size_t count =
        left < off_t(block.size()) ? std::size_t(left) : block.size();
    if (pwrite(fd, block.data(), count, at) != ssize_t(count)) break;
  }
  if (size > 2363 + dense && ftruncate(fd, size) != 0) {
    std::fprintf(stderr, "cannot make a record of %lld bytes\n",
                 static_cast<long long>(size));
  }
  close(fd);
}

Figures run(off_t dense, off_t size) {
  TempDirectory directory;
  NodeSetup setup;
  setup.record.voicePhone = "555-999-0000";
  layOutNode(directory.path, setup);
  shapeRecord(directory.path + "/EXITINFO.BBS", dense, size);

  Figures figures;
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = directory.path;
  launch.link = CallerLink::socket;
  if (!launchDoor(door, launch)) return figures;
  if (!waitForCaller(door, questionText, 30000)) return figures;
  const double answered = wallSeconds();
  writeCaller(door, "Y");
  if (!waitForCaller(door, pauseText, 120000)) return figures;
  figures.writeSeconds = wallSeconds() - answered;
  figures.peakResidentKb = processStatusKb(door.pid, "VmHWM");
  figures.peakAddressKb = processStatusKb(door.pid, "VmPeak");
  writeCaller(door, "\r");
  figures.ok = waitForExit(door, 30000) && door.exitCode == 0;
  return figures;
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    off_t dense;
    off_t size;
  };
  const Case cases[] = {
      {"2363 bytes (baseline)", 0, 2363},
      {"5000 bytes", 5000 - 2363, 5000},
      {"64 MiB of data after the record", off_t(64) << 20,
       2363 + (off_t(64) << 20)},
      {"2 GiB, sparse", 0, off_t(2) << 30},
  };
  Figures baseline;
  for (const Case& c : cases) {
    const Figures f = run(c.dense, c.size);
    if (c.dense == 0 && c.size == 2363) baseline = f;
    std::printf(
        "%-34s peak resident %6.2f MiB (x%.2f)  peak address space %6.2f MiB "
        "(x%.2f)  answer to pause %5.2f s%s\n",
        c.name, double(f.peakResidentKb) / 1024,
        double(f.peakResidentKb) / double(baseline.peakResidentKb),
        double(f.peakAddressKb) / 1024,
        double(f.peakAddressKb) / double(baseline.peakAddressKb),
        f.writeSeconds, f.ok ? "" : "  (run failed!)");
  }
  return 0;
}
