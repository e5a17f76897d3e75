// SPDX-License-Identifier: MIT
// `tolven --attach[=N|PATH]` and `tolven --list`: the sysop's side of the
// attach socket. A socket is used only when its directory, its file and the
// program listening on it are the sysop's own, root's, or in the shared
// directory its group's, so that no other user can pose as a door and read
// the sysop's keys. The client's terminal shows only what the door's
// presenter draws, filtered to the sequences the presenter writes, and the
// sysop's keys go to the door as typed, but for Ctrl-], which detaches.
// Tested in tests/attach_test.cpp and tests/attach_trust_test.cpp.

#include "attach/client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "attach/protocol.h"
#include "platform/client_terminal.h"
#include "platform/exit_code.h"
#include "platform/local_socket.h"
#include "platform/system.h"

namespace {

// How long a connect waits for room in a door's backlog, and how long the
// client waits for the door's first answer.
constexpr int connectMs = 3000;
constexpr int answerMs = 10000;

struct ClientTerminal {
  bool raw = false;
  int columns = 80;
  int rows = 25;
};

ClientTerminal client;

[[noreturn]] void exitWith(AttachExit code) { std::exit(static_cast<int>(code)); }

// The terminal as it was, the cursor below the picture, and |message|.
[[noreturn]] void leave(AttachExit code, const std::string& message) {
  std::string out = "\x1b[0m\x1b[?25h\x1b[?7h";
  if (client.raw) out += "\x1b[" + std::to_string(client.rows) + ";1H\r\n";
  out += message + "\r\n";
  writeToTerminal(out);
  restoreClientTerminal();
  exitWith(code);
}

// The directories a door of this user may have its socket in.
std::vector<std::string> socketDirectories() {
  std::vector<std::string> directories;
  AttachPlaceInputs inputs;
  inputs.uid = realUser();
  std::string runtime;
  if (environmentValue("XDG_RUNTIME_DIR", runtime) && !runtime.empty()) {
    inputs.runtimeDirectory = runtime;
    directories.push_back(attachPlace(inputs).directory);
    inputs.runtimeDirectory.clear();
  }
  directories.push_back(sharedAttachDirectory);
  directories.push_back(attachPlace(inputs).directory);
  return directories;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A socket the client may use, or why not.
struct Checked {
  int fd = -1;
  AttachExit code = AttachExit::noDoor;
  std::string why;
};

Checked refuse(AttachExit code, const std::string& why) {
  Checked checked;
  checked.code = code;
  checked.why = why;
  return checked;
}

// Why directory |directory| may not hold a socket for this client, or empty.
std::string directoryProblem(const std::string& directory, bool shared) {
  PathFacts info = pathFacts(directory);
  if (!info.exists) return "is not there: " + errorText(info.error);
  PlaceFacts facts{true, info.link, info.directory, info.uid, info.mode};
  return placeProblem(facts, shared, realUser(), true);
}

// The program behind |fd| is the sysop's own, root's, or in the shared
// directory a member of its group; and it is the one that made |socket|.
std::string serverProblem(int fd, const PathFacts& socket, const PathFacts& directory,
                          bool shared) {
  PeerIdentity peer;
  if (!peerIdentity(fd, peer)) return "does not say who serves it";
  bool trusted = peer.uid == realUser() || peer.uid == 0;
  if (shared && !trusted) {
    trusted = peer.gid == directory.gid ||
              std::find(peer.groups.begin(), peer.groups.end(), directory.gid) !=
                  peer.groups.end();
  }
  if (!trusted) {
    return "is served by uid " + std::to_string(peer.uid) + ", not by you, root" +
           (shared ? " or a member of group " + std::to_string(directory.gid) : "");
  }
  if (socket.uid != peer.uid) {
    return "belongs to uid " + std::to_string(socket.uid) + " but is served by uid " +
           std::to_string(peer.uid);
  }
  return "";
}

// Connects to |path| once its directory, its file and its server pass.
Checked openChecked(const std::string& path) {
  const std::string directory = directoryOf(path);
  const bool shared = directory == sharedAttachDirectory;
  PathFacts place = pathFacts(directory);
  if (!place.exists) {
    return refuse(place.error == EACCES ? AttachExit::noAccess : AttachExit::noDoor,
                  directory + ": " + errorText(place.error));
  }
  std::string problem = directoryProblem(directory, shared);
  if (!problem.empty()) return refuse(AttachExit::unsafe, directory + " " + problem);
  PathFacts before = pathFacts(path);
  if (!before.exists) {
    return refuse(before.error == EACCES ? AttachExit::noAccess : AttachExit::noDoor,
                  errorText(before.error));
  }
  if (before.link) return refuse(AttachExit::unsafe, "it is a symbolic link");
  if (!before.socket) return refuse(AttachExit::unsafe, "it is not a socket");
  if (!shared && before.uid != realUser() && before.uid != 0) {
    return refuse(AttachExit::unsafe, "it belongs to uid " + std::to_string(before.uid));
  }
  int fd = connectToPath(path, connectMs);
  if (fd < 0) {
    int error = errno;
    if (error == ETIMEDOUT) return refuse(AttachExit::noDoor, "no answer in time");
    return refuse(error == EACCES ? AttachExit::noAccess : AttachExit::noDoor,
                  errorText(error));
  }
  problem = serverProblem(fd, before, pathFacts(directory), shared);
  PathFacts after = pathFacts(path);
  if (problem.empty() && (after.device != before.device || after.inode != before.inode)) {
    problem = "changed while it was checked";
  }
  if (!problem.empty()) {
    closeDescriptor(fd);
    return refuse(AttachExit::unsafe, "it " + problem);
  }
  Checked checked;
  checked.fd = fd;
  checked.code = AttachExit::done;
  return checked;
}

// The socket names in |directory| for node |node|: the plain name first.
std::vector<std::string> namesOfNode(const std::string& directory, int node) {
  const std::string plain = "node" + std::to_string(node) + ".sock";
  std::vector<std::string> names = {plain};
  std::vector<std::string> entries;
  int error = 0;
  if (directoryNames(directory, entries, error)) {
    std::sort(entries.begin(), entries.end());
    for (const std::string& name : entries) {
      if (name != plain && nodeOfSocketName(name) == node) names.push_back(name);
    }
  }
  return names;
}

// The first socket of node |node| that passes; else ends the client saying
// what was found.
int openNode(int node) {
  std::vector<std::string> unsafe;
  Checked first;
  bool tried = false;
  for (const std::string& directory : socketDirectories()) {
    for (const std::string& name : namesOfNode(directory, node)) {
      const std::string path = directory + "/" + name;
      Checked checked = openChecked(path);
      if (checked.fd >= 0) return checked.fd;
      if (checked.code == AttachExit::unsafe) {
        unsafe.push_back(visibleName(path) + ": " + visibleName(checked.why));
      } else if (!tried || (first.code == AttachExit::noDoor &&
                            checked.code == AttachExit::noAccess)) {
        first = checked;
        first.why = visibleName(path) + ": " + visibleName(checked.why);
        tried = true;
      }
    }
  }
  for (const std::string& text : unsafe) {
    std::fprintf(stderr, "tolven: not used, as another user could pose as the door: %s\n",
                 text.c_str());
  }
  if (!unsafe.empty()) exitWith(AttachExit::unsafe);
  std::fprintf(stderr, "tolven: %s %s\n",
               first.code == AttachExit::noAccess ? "may not reach" : "no door answers on",
               first.why.c_str());
  exitWith(first.code);
}

void sendFrame(int fd, uint8_t kind, std::string_view payload) {
  std::string frame;
  appendFrame(frame, kind, payload);
  sendAll(fd, frame);
}

std::string endMessage(const std::string& what, int code) {
  return "The door " + what + " ended: exit code " + std::to_string(code) + " (" +
         std::string(exitCodeMeaning(code)) + ").";
}

// Sends the keys typed, up to Ctrl-]; true when Ctrl-] came.
bool forwardKeys(int fd, std::string_view typed) {
  std::size_t detach = typed.find(static_cast<char>(detachKey));
  if (detach != 0) sendFrame(fd, attachFrame::keys, typed.substr(0, detach));
  return detach != std::string_view::npos;
}

struct DoorStream {
  FrameReader reader{maxDoorPayload};
  DrawFilter filter;
  bool answered = false;
};

// Reads what the door sent and acts on its frames; ends the client on the
// door's end, a refusal, a broken stream or a closed connection.
void readDoor(int fd, DoorStream& stream, const std::string& what) {
  char bytes[8192];
  long n = receiveSome(fd, bytes, std::min(sizeof bytes, frameRoom(stream.reader)), true);
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) leave(AttachExit::lost, "The door " + what + " closed the connection.");
  feedFrames(stream.reader, std::string_view(bytes, std::size_t(n)));
  uint8_t kind = 0;
  std::string payload;
  while (nextFrame(stream.reader, kind, payload)) {
    stream.answered = true;
    if (kind == attachFrame::draw) {
      std::string shown;
      filterDrawing(stream.filter, payload, shown);
      writeToTerminal(shown);
    } else if (kind == attachFrame::ended && !payload.empty()) {
      leave(AttachExit::done, endMessage(what, static_cast<uint8_t>(payload[0])));
    } else if (kind == attachFrame::refused) {
      leave(AttachExit::refused, "The door " + what + " refused: " + sysopPrintableText(payload));
    }
  }
  if (stream.reader.broken) {
    leave(AttachExit::lost, "The door " + what + " sent something unreadable.");
  }
}

// The door's first answer (its first drawing, or why it refuses) comes
// before the client reads its own input, so that a refusal is told whatever
// that input holds.
void awaitAnswer(int fd, DoorStream& stream, const std::string& what) {
  const int64_t deadline = monotonicMs() + answerMs;
  while (!stream.answered) {
    if (stopSignal() != 0) leave(AttachExit::stopped, "Detached; the door " + what + " runs on.");
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) leave(AttachExit::noDoor, "The door " + what + " did not answer.");
    if (waitReadable(fd, int(left))) readDoor(fd, stream, what);
  }
}

[[noreturn]] void attachTo(int fd, const std::string& what) {
  watchClientSignals();
  readClientTerminalSize(client.columns, client.rows);
  client.raw = enterRawTerminal();
  std::string hello = sizePayload(client.columns, client.rows);
  hello.push_back(static_cast<char>(attachModeWatch));
  sendFrame(fd, attachFrame::hello, hello);

  DoorStream stream;
  awaitAnswer(fd, stream, what);
  for (;;) {
    if (stopSignal() != 0) leave(AttachExit::stopped, "Detached; the door " + what + " runs on.");
    if (takeResize()) {
      readClientTerminalSize(client.columns, client.rows);
      sendFrame(fd, attachFrame::size, sizePayload(client.columns, client.rows));
    }
    bool keyboard = false, socket = false;
    if (!waitKeyboardOrSocket(fd, keyboard, socket)) continue;
    if (keyboard) {
      char keys[64];
      long n = readKeyboard(keys, sizeof keys);
      if (n <= 0) leave(AttachExit::done, "Detached; the door " + what + " runs on.");
      if (forwardKeys(fd, std::string_view(keys, std::size_t(n)))) {
        leave(AttachExit::done, "Detached; the door " + what + " runs on.");
      }
    }
    if (socket) readDoor(fd, stream, what);
  }
}

// What the door behind |fd| says of its session, in one line.
std::string askDoor(int fd) {
  std::string hello = sizePayload(80, 25);
  hello.push_back(static_cast<char>(attachModeList));
  sendFrame(fd, attachFrame::hello, hello);
  FrameReader reader(maxDoorPayload);
  std::string text = "(no answer)";
  uint8_t kind = 0;
  std::string payload;
  const int64_t deadline = monotonicMs() + connectMs;
  for (int64_t left = connectMs; left > 0; left = deadline - monotonicMs()) {
    if (!waitReadable(fd, int(left))) continue;
    char bytes[4096];
    long n = receiveSome(fd, bytes, std::min(sizeof bytes, frameRoom(reader)), true);
    if (n <= 0) break;
    feedFrames(reader, std::string_view(bytes, std::size_t(n)));
    if (nextFrame(reader, kind, payload)) {
      if (kind == attachFrame::info) text = sysopPrintableText(payload);
      if (kind == attachFrame::refused) text = "refused: " + sysopPrintableText(payload);
      break;
    }
  }
  return text;
}

// The node part of a socket's name, made visible.
std::string nodeLabel(const std::string& name) {
  int node = nodeOfSocketName(name);
  return node > 0 ? std::to_string(node) : visibleName(name.substr(4, name.size() - 9));
}

// One line per socket of |directory|. Counts the doors that answered in
// |found|; false when the directory could not be read.
bool listDirectory(const std::string& directory, int& found) {
  const bool shared = directory == sharedAttachDirectory;
  std::vector<std::string> entries;
  int error = 0;
  if (!directoryNames(directory, entries, error)) {
    if (error == ENOENT) return true;
    std::printf("%s cannot be read: %s\n", visibleName(directory).c_str(),
                errorText(error).c_str());
    return false;
  }
  std::string problem = directoryProblem(directory, shared);
  if (!problem.empty()) {
    std::printf("%s not used: it %s\n", visibleName(directory).c_str(), problem.c_str());
    return true;
  }
  std::sort(entries.begin(), entries.end());
  bool readable = true;
  for (const std::string& name : entries) {
    if (name.rfind("node", 0) != 0 || name.size() <= 9 ||
        name.compare(name.size() - 5, 5, ".sock") != 0) {
      continue;
    }
    const std::string path = directory + "/" + name;
    Checked checked = openChecked(path);
    if (checked.fd < 0) {
      const char* what = checked.code == AttachExit::unsafe ? "not used" : "no door answers";
      if (checked.code == AttachExit::noAccess) {
        what = "cannot be reached";
        readable = false;
      }
      std::printf("node %-4s %s: %s (%s)\n", nodeLabel(name).c_str(), what,
                  visibleName(checked.why).c_str(), visibleName(path).c_str());
      continue;
    }
    std::string text = askDoor(checked.fd);
    closeDescriptor(checked.fd);
    std::printf("node %-4s %s\n", nodeLabel(name).c_str(), text.c_str());
    found++;
  }
  return readable;
}

// One line per door that answers: its node, its caller and time left.
[[noreturn]] void listNodes() {
  int found = 0;
  bool looked = true;
  for (const std::string& directory : socketDirectories()) {
    if (!listDirectory(directory, found)) looked = false;
  }
  if (found == 0 && !looked) {
    std::printf("No door found; a door may run where you may not look.\n");
    std::fflush(stdout);
    exitWith(AttachExit::noAccess);
  }
  if (found == 0) std::printf("No door is running.\n");
  std::fflush(stdout);
  exitWith(AttachExit::done);
}

}  // namespace

void runAttachClientWhenAsked(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    if (word == "--list") listNodes();
    if (word != "--attach" && !word.starts_with("--attach=")) continue;
    std::string value(word == "--attach" ? "" : word.substr(9));
    if (value.find('/') != std::string::npos) {
      Checked checked = openChecked(value);
      if (checked.fd < 0) {
        const char* what = checked.code == AttachExit::unsafe
                               ? "not used, as another user could pose as the door"
                           : checked.code == AttachExit::noAccess ? "may not reach"
                                                                  : "no door answers on";
        std::fprintf(stderr, "tolven: %s %s: %s\n", what, visibleName(value).c_str(),
                     visibleName(checked.why).c_str());
        exitWith(checked.code);
      }
      attachTo(checked.fd, "at " + visibleName(value));
    }
    int node = 1;
    if (!value.empty()) {
      node = std::atoi(value.c_str());
      if (node < 1 || node > 255 || value.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "tolven: --attach takes a node number 1-255 or a socket path\n");
        exitWith(AttachExit::usage);
      }
    }
    attachTo(openNode(node), "on node " + std::to_string(node));
  }
}
