// SPDX-License-Identifier: MIT
// The time tolven-cid takes from its start to its end, as mgetty runs it
// between two rings: a node with a bad-numbers list to compare against, the
// hook's configuration, and runs of the built hook, against runs of
// /bin/true in the same way (the cost of starting any program at all).
// As root the node belongs to the user nobody, so every run also gives up
// root, as it does under mgetty.
//
// Usage: cid_hook [runs]   (500 by default)

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/node_fixture.h"
#include "testing/program_run.h"

extern char** environ;

namespace {

double nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Milliseconds from the start of |argv| to its end, for each of |runs|.
std::vector<double> timeRuns(const std::vector<std::string>& argv, int runs) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", words[0]);
      std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    times.push_back(nowMs() - start);
    if (!WIFEXITED(status)) {
      std::fprintf(stderr, "%s did not end normally\n", words[0]);
      std::exit(1);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return times;
}

struct Figures {
  double mean, p99;
};

Figures figuresOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  const std::size_t at = std::min(times.size() - 1, times.size() * 99 / 100);
  return {sum / double(times.size()), times[at]};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  TempDirectory root;
  chmod(root.path.c_str(), 0755);
  const std::string node = root.path + "/node";
  NodeSetup setup;
  std::string bad;
  for (int i = 0; i < 200; ++i) bad += "555-" + std::to_string(1000000 + i) + "\r\n";
  setup.badNumbers = bad;
  mkdir(node.c_str(), 0755);
  layOutNode(node, setup);
  if (geteuid() == 0) {
    if (const passwd* user = getpwnam("nobody")) {
      chownTree(node, user->pw_uid, user->pw_gid);
    }
  }
  const std::string config = root.path + "/cid.conf";
  writeFile(config, "ttyS0 " + node + "/TOLVE1.CFG reject-bad-numbers reject-withheld\n");
  chmod(config.c_str(), 0644);

  // Both alternate in rounds, so that a busy moment of the machine falls
  // on both alike.
  std::vector<double> hook, baseline;
  for (int round = 0; round < 10; ++round) {
    const int count = runs / 10 + (round < runs % 10);
    for (double t : timeRuns({"/bin/true"}, count)) baseline.push_back(t);
    for (double t : timeRuns({TOLVEN_CID, "--config=" + config, "ttyS0",
                              "+1 (555) 123-4567", "JOHN SMITH", "0", ""},
                             count)) {
      hook.push_back(t);
    }
  }
  const std::string check = readFile(node + "/CALLERID.TXT");
  if (check.find("NMBR = +15551234567\r\n") == std::string::npos) {
    std::fprintf(stderr, "the hook did not write the caller-ID file\n");
    return 1;
  }
  const Figures h = figuresOf(hook), b = figuresOf(baseline);
  std::printf("tolven-cid, %d runs%s: mean %.2f ms, p99 %.2f ms\n", runs,
              geteuid() == 0 ? " (as root, giving up root)" : "", h.mean, h.p99);
  std::printf("/bin/true,  %d runs: mean %.2f ms, p99 %.2f ms\n", runs, b.mean,
              b.p99);
  std::printf("ratio to /bin/true: mean %.2f, p99 %.2f; share of 50 ms: "
              "mean %.1f%%, p99 %.1f%%\n",
              h.mean / b.mean, h.p99 / b.p99, h.mean / 50 * 100,
              h.p99 / 50 * 100);
  return 0;
}
