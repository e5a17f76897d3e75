// SPDX-License-Identifier: MIT
// The manual page's telnet listener recipes, read from docs/tolven.1 itself
// and run with /bin/sh as written, only the example paths replaced: the
// node directory by a node of the test, the door by the built one. Each
// runs in a network namespace of its own, so its port is the one the recipe
// names and no other test's. A caller connects over TCP, answers the telnet
// negotiation and the door's character-set probe as a UTF-8 terminal does,
// and plays a whole call.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/door_checks.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"
#include "testing/spawn.h"
#include "testing/vterm_screen.h"

namespace {

constexpr int runMs = 30000;

// The lines between .nf and .fi of the first block after the line |title|,
// groff escapes read: "\-" is "-", a final "\e" the shell's backslash. Empty
// when the title is missing; |why| says which escape was not understood.
std::vector<std::string> recipeLines(const std::string& page,
                                     const std::string& title,
                                     std::string& why) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  std::string line;
  bool found = false, inBlock = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line == title;
      continue;
    }
    if (line.rfind(".SS", 0) == 0 || line.rfind(".SH", 0) == 0) break;
    if (!inBlock) {
      inBlock = line == ".nf";
      continue;
    }
    if (line == ".fi") break;
    std::string read;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\') {
        read += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '-') {
        read += '-';
        ++i;
      } else if (i + 2 == line.size() && line[i + 1] == 'e') {
        read += '\\';
        ++i;
      } else {
        why = "an escape the test does not read: " + line;
      }
    }
    lines.push_back(read);
  }
  return lines;
}

void replaceAll(std::string& text, const std::string& from,
                const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The test's thread in a network namespace of its own, with loopback up,
// until the record goes away; the programs it starts meanwhile are in it.
struct OwnNetwork {
  int home = -1;
  bool entered = false;
  ~OwnNetwork() {
    if (entered) setns(home, CLONE_NEWNET);
    if (home >= 0) close(home);
  }
  bool enter(std::string& why) {
    home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) {
      why = std::string("cannot open the network namespace: ") + std::strerror(errno);
      return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
      why = std::string("no network namespace of its own (needs root): ") +
            std::strerror(errno);
      return false;
    }
    entered = true;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0) close(s);
    if (!up) why = std::string("cannot bring lo up: ") + std::strerror(errno);
    return up;
  }
};

// The recipe's shell and everything it started, in the shell's process
// group; ended with the record.
struct Listener {
  pid_t pid = -1;
  int pidfd = -1;
  ~Listener() {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    pollfd p = {pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, 5000) != 1) kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    kill(-pid, SIGKILL);  // what outlived the shell
    if (pidfd >= 0) close(pidfd);
  }
  // Waits up to |ms| for the shell to end, false when it has not.
  bool waitForEnd(int ms) {
    pollfd p = {pidfd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
};

// A connection to 127.0.0.1:|port| once something listens there, or -1 at
// the deadline or when the listener ended first.
int connectWhenListening(int port, Listener& listener) {
  const int64_t deadline = monotonicNowMs() + runMs;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (monotonicNowMs() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      return s;
    close(s);
    if (listener.waitForEnd(10)) return -1;
  }
  return -1;
}

// The caller's side of the connection: telnet negotiation agreed to, the
// rest shown on a UTF-8 terminal whose cursor reports go back to the door.
struct Caller {
  int socket = -1;
  TestTerminal terminal;
  std::string shown;  // every data byte received, for failure messages
  bool closed = false;
  int state = 0;  // 0 data, 1 after IAC, 2 after a verb, 3 in SB, 4 SB IAC
  uint8_t verb = 0;

  Caller() { terminal.decodeUtf8(); }
  ~Caller() {
    if (socket >= 0) close(socket);
  }

  void send(const std::string& bytes) {
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Reads what came within |ms|; false once the door has closed the line.
  bool pump(int ms) {
    pollfd p = {socket, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      return false;
    }
    std::string data, replies;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = uint8_t(buffer[i]);
      switch (state) {
        case 0:
          if (b == 255) state = 1; else data += char(b);
          break;
        case 1:
          if (b == 255) { data += char(b); state = 0; }
          else if (b >= 251) { verb = b; state = 2; }
          else if (b == 250) state = 3;
          else state = 0;
          break;
        case 2: {
          // WILL -> DO, DO -> WILL: the caller agrees to each offer.
          const char answer = verb == 251 ? char(253) : verb == 253 ? char(251)
                              : verb == 252 ? char(254) : char(252);
          replies += {char(255), answer, char(b)};
          state = 0;
          break;
        }
        case 3:
          if (b == 255) state = 4;
          break;
        case 4:
          state = b == 240 ? 0 : 3;
          break;
      }
    }
    shown += data;
    terminal.feed(data);
    replies += terminal.takeAnswers();
    if (!replies.empty()) send(replies);
    return true;
  }
};

struct Recipe {
  const char* title;
  const char* program;
  const char* package;
};

TEST(ManualRecipes, TheTelnetListenersServeAWholeCall) {
  if (access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "no /bin/sh";
  const std::string page = readFile(std::string(TOLVEN_SOURCE_DIR) + "/docs/tolven.1");
  ASSERT_FALSE(page.empty());
  signal(SIGPIPE, SIG_IGN);
  const Recipe recipes[] = {
      {".SS A telnet listener with socat", "/usr/bin/socat", "socat"},
      {".SS A telnet listener with systemd socket activation",
       "/usr/bin/systemd-socket-activate", "systemd"},
  };
  int ran = 0;
  std::string skipped;
  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.title);
    std::string why;
    const std::vector<std::string> lines = recipeLines(page, recipe.title, why);
    ASSERT_FALSE(lines.empty()) << "the manual page has no recipe " << recipe.title;
    ASSERT_TRUE(why.empty()) << why;
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    // The paths the manual page calls examples, and nothing else.
    ASSERT_NE(script.find("/home/bbs/node1"), std::string::npos) << script;
    ASSERT_NE(script.find("/usr/bin/tolven"), std::string::npos) << script;
    std::smatch port;
    ASSERT_TRUE(std::regex_search(script, port, std::regex("(?:TCP-LISTEN:|-l )([0-9]+)")))
        << "no port in\n" << script;
    const int listenPort = std::stoi(port[1].str());
    if (access(recipe.program, X_OK) != 0) {
      skipped += std::string(" ") + recipe.program + " is not installed (Debian package " +
                 recipe.package + ");";
      continue;
    }

    TempDirectory directory;
    NodeSetup setup;
    setup.record.voicePhone = "555-987-6543";
    layOutNode(directory.path, setup);
    replaceAll(script, "/home/bbs/node1", directory.path);
    replaceAll(script, "/usr/bin/tolven", TOLVEN_DOOR);

    OwnNetwork network;
    if (!network.enter(why)) GTEST_SKIP() << why;
    const std::string errors = directory.path + "/listener.err";
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    Listener listener;
    ChildSetup child;
    child.program = "/bin/sh";
    child.words = {"sh", "-c", script};
    for (char** entry = environ; *entry != nullptr; ++entry)
      child.environment.emplace_back(*entry);
    child.err = err;
    listener.pid = spawnChild(child);
    close(err);
    ASSERT_GT(listener.pid, 0);
    listener.pidfd = int(syscall(SYS_pidfd_open, listener.pid, 0));
    ASSERT_GE(listener.pidfd, 0) << std::strerror(errno);

    Caller caller;
    caller.socket = connectWhenListening(listenPort, listener);
    ASSERT_GE(caller.socket, 0) << "nothing listens on port " << listenPort << "\n"
                                << script << readFile(errors);
    bool answered = false;
    std::size_t pressed = 0;
    const int64_t deadline = monotonicNowMs() + runMs;
    while (!caller.closed && monotonicNowMs() < deadline) {
      caller.pump(50);
      const std::string seen = caller.terminal.screenText();
      if (!answered &&
          seen.find("Is 555-123-4567 the number you usually call from?") !=
              std::string::npos) {
        caller.send("Y");
        answered = true;
      }
      const std::size_t pauses = countOf(caller.shown, "Press Any Key");
      if (answered && pauses > pressed) {
        caller.send("\r");
        pressed = pauses;
      }
    }
    // --charset=auto: the door asked the terminal, which answered.
    EXPECT_NE(caller.shown.find("\x1b[6n"), std::string::npos) << "no charset probe";
    EXPECT_TRUE(answered) << "no mismatch question\n" << caller.terminal.screenText();
    EXPECT_TRUE(caller.closed) << "the door did not close the connection\n"
                               << caller.terminal.screenText() << readFile(errors);

    // The door's last entry, once it has ended.
    std::vector<std::string> activity;
    const int64_t logDeadline = monotonicNowMs() + runMs;
    do {
      activity = logTexts(readFile(directory.path + "/ACTIVITY.LOG"));
      if (!activity.empty() && activity.back() == "Normal Program Termination") break;
    } while (!listener.waitForEnd(10) && monotonicNowMs() < logDeadline);
    ASSERT_FALSE(activity.empty()) << "the door wrote no log\n" << readFile(errors);
    EXPECT_EQ(activity.back(), "Normal Program Termination");
    EXPECT_FALSE(listener.waitForEnd(0)) << "the listener ended after one call\n"
                                         << readFile(errors);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::printf("Not run:%s\n", skipped.c_str());
}

}  // namespace
