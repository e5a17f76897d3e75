// SPDX-License-Identifier: MIT
// `tolven --attach[=N|PATH]` and `tolven --list`: the sysop's side of the
// attach socket. The client's terminal shows only what the door's presenter
// drew from its screen, and the sysop's keys go to the door as typed, but
// for Ctrl-], which detaches.
// Tested in tests/attach_test.cpp.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attach_posix.h"
#include "terminal/attach_protocol.h"
#include "platform/attach_point.h"
#include "platform/exit_code.h"

namespace {

// Connects to a door's Unix socket, either to act as its screen and keyboard or to ask each socket
// found for one line of information. runAttachClientWhenAsked picks the job from the arguments;
// both jobs send a hello frame with a size and a mode, then read the answers through a
// FrameReader. The signal handlers only set flags, which the attach loop looks at before each
// wait. Once enterRaw has run, attachTo ends through leave, which puts the terminal back from
// client.saved.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopSignal = 0;

void onResize(int) { resized = 1; }
void onStop(int signo) { stopSignal = signo; }

struct ClientTerminal {
  // True only after the switch to raw mode worked, so saved then holds settings that leave can
  // restore.
  bool raw = false;
  struct termios saved;
  // 80 by 25 stands when standard output is no terminal or reports a size of zero.
  int columns = 80;
  int rows = 25;
};

ClientTerminal client;

// Goes on after short writes and interruptions. When the descriptor is full it waits up to a
// second for room and tries again; on another error the rest of the bytes is dropped.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, 1000);
    } else {
      return;
    }
  }
}

void readSize() {
  struct winsize size = {};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    client.columns = size.ws_col;
    client.rows = size.ws_row;
  }
}

// Does nothing when standard input is no terminal. Raw mode also turns off the signal keys, so
// Ctrl-C reaches the door as a key.
void enterRaw() {
  if (!isatty(0) || tcgetattr(0, &client.saved) != 0) return;
  struct termios mode = client.saved;
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  client.raw = tcsetattr(0, TCSADRAIN, &mode) == 0;
}

// The terminal as it was, the cursor below the picture, and |message|.
[[noreturn]] void leave(int code, const std::string& message) {
  // Resets the colours, shows the cursor and turns line wrap back on, whatever the door's last
  // drawing left.
  std::string out = "\x1b[0m\x1b[?25h\x1b[?7h";
  if (client.raw) out += "\x1b[" + std::to_string(client.rows) + ";1H\r\n";
  out += message + "\r\n";
  writeAll(1, out);
  // Comes after the message, which therefore needs its own \r: raw mode does not add one to a line
  // feed.
  if (client.raw) tcsetattr(0, TCSADRAIN, &client.saved);
  std::exit(code);
}

// The directories a door of this user may have its socket in.
std::vector<std::string> socketDirectories() {
  std::vector<std::string> directories;
  AttachPlaceInputs inputs;
  inputs.uid = getuid();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    inputs.runtimeDirectory = runtime;
    directories.push_back(attachPlace(inputs).directory);
    // The second attachPlace call below must see no runtime directory, so that its answer covers
    // doors started without the variable.
    inputs.runtimeDirectory.clear();
  }
  directories.push_back(sharedAttachDirectory);
  directories.push_back(attachPlace(inputs).directory);
  return directories;
}

// lstat does not follow links, and a file that exists does not mean a door answers on it.
bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The socket of node |node|: the first of the places that has one.
std::string socketOfNode(int node) {
  std::string first;
  for (const std::string& directory : socketDirectories()) {
    std::string path = directory + "/node" + std::to_string(node) + ".sock";
    // With no socket anywhere the first path is returned, so that the failed connect has a path to
    // name.
    if (first.empty()) first = path;
    if (exists(path)) return path;
  }
  return first;
}

int connectTo(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with the 108 bytes Linux has here, 107 characters
  // fit. errno is set by hand because the callers print it.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may change errno, and the caller reports why connect failed.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A failed send is not reported, and MSG_NOSIGNAL keeps it from raising SIGPIPE.
void sendFrame(int fd, uint8_t kind, std::string_view payload) {
  std::string frame;
  appendFrame(frame, kind, payload);
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) return;
}

std::string endMessage(const std::string& what, int code) {
  return "The door " + what + " ended: exit code " + std::to_string(code) + " (" +
         std::string(exitCodeMeaning(code)) + ").";
}

[[noreturn]] void attachTo(const std::string& path, const std::string& what) {
  int fd = connectTo(path);
  if (fd < 0) {
    std::fprintf(stderr, "tolven: no door answers on %s: %s\n", path.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onResize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = onStop;
  // No SA_RESTART is set, so a signal interrupts the poll below and the loop comes back to its
  // flags.
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) sigaction(signo, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  readSize();
  enterRaw();
  std::string hello = sizePayload(client.columns, client.rows);
  hello.push_back(static_cast<char>(attachModeWatch));
  sendFrame(fd, attachFrame::hello, hello);

  FrameReader reader(maxDoorPayload);
  for (;;) {
    if (stopSignal != 0) leave(1, "Detached; the door " + what + " runs on.");
    if (resized) {
      resized = 0;
      readSize();
      sendFrame(fd, attachFrame::size, sizePayload(client.columns, client.rows));
    }
    struct pollfd fds[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      char keys[64];
      ssize_t n = read(0, keys, sizeof keys);
      if (n <= 0) leave(0, "Detached; the door " + what + " runs on.");
      std::string_view typed(keys, std::size_t(n));
      std::size_t detach = typed.find(static_cast<char>(detachKey));
      // Keys before the detach key still go out and those after it are dropped: "ab", Ctrl-], "c"
      // sends "ab". With no detach key, npos makes substr take everything.
      if (detach != 0) sendFrame(fd, attachFrame::keys, typed.substr(0, detach));
      if (detach != std::string_view::npos) {
        leave(0, "Detached; the door " + what + " runs on.");
      }
    }
    if (fds[1].revents) {
      char bytes[8192];
      ssize_t n = recv(fd, bytes, std::min(sizeof bytes, frameRoom(reader)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) leave(1, "The door " + what + " closed the connection.");
      feedFrames(reader, std::string_view(bytes, std::size_t(n)));
      uint8_t kind = 0;
      std::string payload;
      // One recv may bring several frames or part of one; a part waits in the reader for the next
      // round.
      while (nextFrame(reader, kind, payload)) {
        if (kind == attachFrame::draw) {
          writeAll(1, payload);
        } else if (kind == attachFrame::ended && !payload.empty()) {
          // The cast keeps codes above 127 positive where char is signed: 200 would otherwise
          // print as -56.
          leave(0, endMessage(what, static_cast<uint8_t>(payload[0])));
        } else if (kind == attachFrame::refused) {
          leave(1, "The door " + what + " refused: " + sysopPrintableText(payload));
        }
      }
      // Looked at after the loop, so frames read before the bad bytes still count.
      if (reader.broken) leave(1, "The door " + what + " sent something unreadable.");
    }
  }
}

// One line per door that answers: its node, its caller and time left.
[[noreturn]] void listNodes() {
  int found = 0;
  std::vector<std::string> seen;
  for (const std::string& directory : socketDirectories()) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // "node" and ".sock" make nine characters, so a longer name has something between them:
      // "node12.sock" gives "12".
      if (name.rfind("node", 0) == 0 && name.size() > 9 &&
          name.compare(name.size() - 5, 5, ".sock") == 0) {
        names.push_back(name);
      }
    }
    closedir(dir);
    for (const std::string& name : names) {
      std::string path = directory + "/" + name;
      std::string node = name.substr(4, name.size() - 9);
      int fd = connectTo(path);
      if (fd < 0) {
        // Not added to found, so a socket nobody answers on can be followed by "No door is
        // running."
        std::printf("node %-4s no door answers (%s)\n", node.c_str(), path.c_str());
        continue;
      }
      std::string hello = sizePayload(80, 25);
      hello.push_back(static_cast<char>(attachModeList));
      sendFrame(fd, attachFrame::hello, hello);
      FrameReader reader(maxDoorPayload);
      std::string text = "(no answer)";
      uint8_t kind = 0;
      std::string payload;
      // At most 30 waits of 100 ms, about three seconds for a silent door. The first whole frame
      // ends the wait, whatever its kind.
      for (int waited = 0; waited < 30; waited++) {
        struct pollfd in = {fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char bytes[4096];
        ssize_t n = recv(fd, bytes, std::min(sizeof bytes, frameRoom(reader)), 0);
        if (n <= 0) break;
        feedFrames(reader, std::string_view(bytes, std::size_t(n)));
        if (nextFrame(reader, kind, payload)) {
          if (kind == attachFrame::info) text = sysopPrintableText(payload);
          if (kind == attachFrame::refused) text = "refused: " + sysopPrintableText(payload);
          break;
        }
      }
      close(fd);
      std::printf("node %-4s %s\n", node.c_str(), text.c_str());
      found++;
    }
  }
  if (found == 0) std::printf("No door is running.\n");
  std::exit(0);
}

}  // namespace

// Returns only when neither option is among the arguments; otherwise the first one found ends the
// program.
void runAttachClientWhenAsked(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    if (word == "--list") listNodes();
    if (word != "--attach" && !word.starts_with("--attach=")) continue;
    std::string value(word == "--attach" ? "" : word.substr(9));
    // A slash marks a path, so a socket in the current directory has to be given as ./NAME.
    if (value.find('/') != std::string::npos) attachTo(value, "at " + value);
    int node = 1;
    if (!value.empty()) {
      node = std::atoi(value.c_str());
      // atoi stops at the first non-digit and would take "12x" as 12, hence the check of every
      // character.
      if (node < 1 || node > 255 || value.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "tolven: --attach takes a node number 1-255 or a socket path\n");
        std::exit(2);
      }
    }
    attachTo(socketOfNode(node), "on node " + std::to_string(node));
  }
}
