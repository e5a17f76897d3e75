// SPDX-License-Identifier: MIT
// How fast a big screen file reaches a caller: the door shows a 4 MB file
// (its no-number screen) to a caller on a pty and on a socket pair, against
// `cat` of the same bytes into the same kind of link. The caller either only
// drains the line or also interprets every byte in a terminal (libvterm).
// The door draws its local screen on a sysop terminal meanwhile. Prints the
// rates, their ratio and the door's peak memory. Then the cost of an
// attached sysop: the door without a sysop terminal shows the file after a
// question, once alone and once with `tolven --attach` on a pty of its own
// attached before the caller answers; the ratio of the two rates.
//
// Usage: link_throughput [megabytes]   (4 by default)

#include <dirent.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/attach_client.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/vterm_screen.h"

namespace {

const std::string startMark = "<<BENCH START>>";
const std::string endMark = "<<BENCH END>>";

double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// ANSI art for the file: the corpus screens, each up to its end-of-file
// mark, NULs and pipe characters left out so that the door passes every
// byte as cat does; made-up art when the corpus is absent.
std::string artBytes() {
  std::string art;
  std::string dir = std::string(TOLVEN_CORPUS_DIR) + "/ans";
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::ifstream in(dir + "/" + name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
      bytes = bytes.substr(0, bytes.find('\x1a'));
      for (char c : bytes)
        if (c != 0 && c != '|') art.push_back(c);
    }
  }
  if (art.empty()) {
    std::fprintf(stderr, "no corpus at %s: made-up art\n", dir.c_str());
    for (int line = 0; line < 2000; ++line) {
      for (int i = 0; i < 16; ++i) {
        art += "\x1b[" + std::to_string(30 + (line + i) % 8) + ";" +
               std::to_string(40 + i % 8) + "m";
        art += std::string(4, char(0xB0 + (line + i) % 4));
      }
      art += "\r\n";
    }
  }
  return art;
}

std::string screenFile(std::size_t size) {
  std::string art = artBytes();
  std::string file = startMark;
  while (file.size() < size) file += art;
  file.resize(size);
  file += "\x1b[0m" + endMark;
  return file;
}

struct Transfer {
  double seconds = -1;
  std::size_t bytes = 0;
  long peakKb = -1;  // the door's peak resident memory
};

// Reads the caller's line from the start mark to the end mark, draining the
// sysop's terminal (or |otherFd|, an attached client's pty) too, and feeding
// |terminal| when there is one.
Transfer receive(DoorProcess& door, TestTerminal* terminal, int otherFd = -1) {
  Transfer result;
  std::string window;
  double started = -1, deadline = wallSeconds() + 120;
  char buffer[65536];
  bool done = false;
  int drainFd = otherFd >= 0 ? otherFd : door.sysopFd;
  while (!done && wallSeconds() < deadline) {
    pollfd fds[2] = {{door.callerReadFd, POLLIN, 0}, {drainFd, POLLIN, 0}};
    if (poll(fds, drainFd >= 0 ? 2 : 1, 1000) <= 0) continue;
    if (drainFd >= 0 && fds[1].revents) {
      if (read(drainFd, buffer, sizeof buffer) <= 0) drainFd = -1;
    }
    if (!fds[0].revents) continue;
    ssize_t n = read(door.callerReadFd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (terminal) terminal->feed(std::string_view(buffer, std::size_t(n)));
    // Only the last bytes are searched for the marks.
    window.append(buffer, std::size_t(n));
    if (started < 0 && window.find(startMark) != std::string::npos) {
      started = wallSeconds();
      result.bytes = window.size() - window.find(startMark);
      window.erase(0, window.size() - startMark.size());
      continue;
    }
    if (started >= 0) {
      result.bytes += std::size_t(n);
      if (window.find(endMark) != std::string::npos) {
        result.seconds = wallSeconds() - started;
        done = true;
      }
    }
    if (window.size() > 64) window.erase(0, window.size() - 64);
  }
  return result;
}

Transfer run(const std::string& node, CallerLink link, bool viaCat,
             bool interpret) {
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node;
  launch.link = link;
  if (viaCat) {
    // The link option the harness adds comes in as $0.
    launch.program = "/bin/sh";
    launch.arguments = {"-c", link == CallerLink::pty
                                  ? "exec cat NOCID.ANS > \"${0#--serial=}\""
                                  : "exec cat NOCID.ANS >&3"};
  } else {
    launch.sysopTerminal = true;
  }
  Transfer result;
  if (!launchDoor(door, launch)) return result;
  TestTerminal terminal;
  result = receive(door, interpret ? &terminal : nullptr);
  if (!viaCat) result.peakKb = processStatusKb(door.pid, "VmHWM");
  return result;
}

// The door on a socket pair without a sysop terminal, at the question
// before the screen; with |attach|, a client attaches before the answer.
Transfer runAttached(const std::string& file, bool attach) {
  // The answer changes the record: every run has a node of its own.
  TempDirectory directory;
  const std::string& node = directory.path;
  NodeSetup setup;
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 5550000000";
  layOutNode(node, setup);
  writeFile(node + "/BADNUMB.ANS", file);
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node;
  launch.link = CallerLink::socket;
  Transfer result;
  if (!launchDoor(door, launch) || !waitForCaller(door, "Yes", 20000)) {
    std::fprintf(stderr, "the door did not ask\n");
    return result;
  }
  AttachClient client;
  if (attach && (!startClient(client, door, {"--attach"}) ||
                 !waitForClientRow(client, door, 25, "Ctrl-] detaches", 20000))) {
    std::fprintf(stderr, "the client did not attach\n");
    return result;
  }
  writeCaller(door, "Y");
  result = receive(door, nullptr, attach ? client.master : -1);
  result.peakKb = processStatusKb(door.pid, "VmHWM");
  if (result.seconds < 0) {
    std::fprintf(stderr, "short: %zu bytes, door %s\n", result.bytes,
                 door.exited ? "ended" : "running");
  }
  return result;
}

double rate(const Transfer& t) {
  return t.seconds > 0 ? double(t.bytes) / t.seconds / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 4;
  TempDirectory directory;
  NodeSetup setup;
  // No number: the door shows NOCID.ANS without paging.
  setup.callerIdLine = "DATE = 1221  TIME = 1403  NMBR = 0";
  layOutNode(directory.path, setup);
  std::string file = screenFile(std::size_t(megabytes * 1024 * 1024));
  writeFile(directory.path + "/NOCID.ANS", file);
  std::printf("screen file: %zu bytes\n", file.size());

  long peakKb = 0;
  struct Link {
    const char* name;
    CallerLink link;
  };
  for (Link link : {Link{"pty", CallerLink::pty},
                    Link{"socketpair", CallerLink::socket}}) {
    for (bool interpret : {false, true}) {
      Transfer door = run(directory.path, link.link, false, interpret);
      Transfer cat = run(directory.path, link.link, true, interpret);
      peakKb = std::max(peakKb, door.peakKb);
      std::printf(
          "%-10s caller %-11s door %8.2f MB/s  cat %8.2f MB/s  ratio %.2f%s\n",
          link.name, interpret ? "interprets" : "drains", rate(door), rate(cat),
          rate(cat) > 0 ? rate(door) / rate(cat) : 0,
          door.bytes < file.size() - startMark.size() ? "  (short!)" : "");
    }
  }
  std::printf("door peak resident memory: %.2f MB\n", double(peakKb) / 1024);

  // The bad-number screen after the question: a number that differs from
  // the record and is on the list.
  // Alternating runs, the median of each kind, as one pair is noisy.
  std::vector<Transfer> alones, attacheds;
  for (int round = 0; round < 5; round++) {
    alones.push_back(runAttached(file, false));
    attacheds.push_back(runAttached(file, true));
  }
  auto median = [](std::vector<Transfer> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Transfer& a, const Transfer& b) { return rate(a) < rate(b); });
    return runs[runs.size() / 2];
  };
  Transfer alone = median(alones);
  Transfer attached = median(attacheds);
  std::printf(
      "socketpair no sysop terminal (median of 5): alone %8.2f MB/s  one client "
      "attached %8.2f MB/s  ratio %.2f%s\n",
      rate(alone), rate(attached), rate(alone) > 0 ? rate(attached) / rate(alone) : 0,
      attached.bytes < file.size() - startMark.size() ? "  (short!)" : "");
  std::printf("door peak resident memory: alone %.2f MB, attached %.2f MB\n",
              double(alone.peakKb) / 1024, double(attached.peakKb) / 1024);
  return 0;
}
