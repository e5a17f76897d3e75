// SPDX-License-Identifier: MIT
// The door on a real terminal emulator: tmux runs `tolven /L` in a node
// directory, the test types at it like a sysop and reads the pane.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/node_fixture.h"

namespace {

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, count);
  }
  pclose(pipe);
  return output;
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A tmux server of the test's own, with one 80 x 25 pane running sh. What
// the pane receives is copied to a FIFO, which tells the test when to look
// at the pane again.
struct TmuxPane {
  explicit TmuxPane(const std::string& directory)
      : tmux("tmux -S " + shellQuoted(directory + "/tmux.sock") + " -f /dev/null") {
    const std::string fifo = directory + "/pane.fifo";
    // Opened for writing too, so that it never reads as ended.
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    output = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    started = output >= 0 &&
              std::system((tmux + " new-session -d -x 80 -y 25 -s door sh").c_str()) == 0 &&
              std::system((tmux + " pipe-pane -t door " +
                           shellQuoted("cat > " + shellQuoted(fifo)))
                              .c_str()) == 0;
  }
  ~TmuxPane() {
    // A server that is already gone leaves nothing to end.
    [[maybe_unused]] const int status = std::system((tmux + " kill-server 2>/dev/null").c_str());
    if (output >= 0) close(output);
  }

  /// Keys as tmux send-keys takes them: words, or key names like Enter.
  void send(const std::string& keys) {
    EXPECT_EQ(std::system((tmux + " send-keys -t door " + keys).c_str()), 0) << keys;
  }
  /// The pane's rows; with |escapes| its colours as SGR sequences.
  std::vector<std::string> rows(bool escapes = false) {
    std::istringstream text(run(tmux + " capture-pane -p -t door" + (escapes ? " -e" : "")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }
  /// Waits until a row of the pane holds |text|; its index, or -1.
  int waitFor(const std::string& text, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::vector<std::string> lines = rows();
      for (std::size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      // The pane changes only when output reaches it.
      struct pollfd more = {output, POLLIN, 0};
      if (poll(&more, 1, static_cast<int>(left.count())) > 0) {
        char buffer[4096];
        while (read(output, buffer, sizeof buffer) > 0) {
        }
      }
    }
  }

  std::string tmux;
  int output = -1;
  bool started = false;
};

// UTF-8 of the CP437 bullet (249) and horizontal line (196).
const std::string bullet = "\xE2\x88\x99";
const std::string line = "\xE2\x94\x80";

std::string ruleLine() {
  std::string rule = bullet + "-";
  for (int i = 0; i < 74; i++) rule += line;
  return rule + "-" + bullet;
}

std::vector<std::string> words(const std::vector<std::string>& lines) {
  std::vector<std::string> all;
  for (const std::string& l : lines) {
    std::istringstream in(l);
    for (std::string w; in >> w;) all.push_back(w);
  }
  return all;
}

bool hasWord(const std::vector<std::string>& all, const std::string& word) {
  for (const std::string& w : all) {
    if (w == word) return true;
  }
  return false;
}

TEST(SysopTerminal, LocalLoginDrawsTakesTheNameAndLeavesTheTerminalAsItWas) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  TempDirectory node;
  NodeSetup setup;
  // Without a caller-ID file the run ends just after it logged the caller.
  setup.callerIdLine.reset();
  layOutNode(node.path, setup);
  TmuxPane pane(node.path);
  ASSERT_TRUE(pane.started);

  pane.send(shellQuoted("cd " + shellQuoted(node.path) + " && " + shellQuoted(TOLVEN_DOOR) +
                   " /L; echo EXIT=$?") + " Enter");
  ASSERT_EQ(pane.waitFor("or <enter> for"), 4) << "the prompt on row 5";

  std::vector<std::string> rows = pane.rows();
  EXPECT_EQ(rows[0], ruleLine());
  EXPECT_EQ(rows[1], "  local login");
  EXPECT_EQ(rows[2], ruleLine());
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "enter your name (or <enter> for Test Sysop");
  EXPECT_EQ(rows[5], ":");

  // Dark grey rules; "l" grey and "ocal" white in the title.
  std::vector<std::string> coloured = pane.rows(true);
  EXPECT_NE(coloured[0].find("\x1b[90m"), std::string::npos) << coloured[0];
  EXPECT_LT(coloured[0].find("\x1b[90m"), coloured[0].find(bullet));
  EXPECT_NE(coloured[1].find("\x1b[37ml\x1b[97mocal "), std::string::npos)
      << coloured[1];

  // tmux sends 127 for BSpace, as terminals do.
  pane.send("Jo BSpace hn");
  EXPECT_EQ(pane.waitFor(":Jhn"), 5);
  pane.send("Enter");
  ASSERT_GE(pane.waitFor("EXIT="), 0);
  EXPECT_GE(pane.waitFor("EXIT=0"), 0);
  EXPECT_NE(readFile(node.path + "/ACTIVITY.LOG").find("Processing Caller ID for JHN"),
            std::string::npos);

  pane.send("clear Enter");
  pane.send(shellQuoted("stty -a; echo STTY-DONE") + " Enter");
  ASSERT_GE(pane.waitFor("STTY-DONE"), 0);
  std::vector<std::string> settings = words(pane.rows());
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    EXPECT_TRUE(hasWord(settings, flag)) << flag;
    EXPECT_FALSE(hasWord(settings, std::string("-") + flag)) << flag;
  }
}

}  // namespace
