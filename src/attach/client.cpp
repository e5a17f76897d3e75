// SPDX-License-Identifier: MIT
// `tolven --attach[=N|PATH]` and `tolven --list`: the sysop's side of the
// attach socket. The client's terminal shows only what the door's presenter
// drew from its screen, and the sysop's keys go to the door as typed, but
// for Ctrl-], which detaches.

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
#include "platform/local_socket.h"
#include "platform/system.h"

namespace {

struct ClientTerminal {
  bool raw = false;
  int columns = 80;
  int rows = 25;
};

ClientTerminal client;

// The terminal as it was, the cursor below the picture, and |message|.
[[noreturn]] void leave(int code, const std::string& message) {
  std::string out = "\x1b[0m\x1b[?25h\x1b[?7h";
  if (client.raw) out += "\x1b[" + std::to_string(client.rows) + ";1H\r\n";
  out += message + "\r\n";
  writeToTerminal(out);
  restoreClientTerminal();
  std::exit(code);
}

// The directories a door of this user may have its socket in.
std::vector<std::string> socketDirectories() {
  std::vector<std::string> directories;
  AttachPlaceInputs inputs;
  inputs.uid = realUser();
  std::string runtime;
  if (environmentValue("XDG_RUNTIME_DIR", runtime)) {
    inputs.runtimeDirectory = runtime;
    directories.push_back(attachPlace(inputs).directory);
    inputs.runtimeDirectory.clear();
  }
  directories.push_back(sharedAttachDirectory);
  directories.push_back(attachPlace(inputs).directory);
  return directories;
}

// The socket of node |node|: the first of the places that has one.
std::string socketOfNode(int node) {
  std::string first;
  for (const std::string& directory : socketDirectories()) {
    std::string path = directory + "/node" + std::to_string(node) + ".sock";
    if (first.empty()) first = path;
    if (pathFacts(path).exists) return path;
  }
  return first;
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

// Acts on the frames the door sent; ends the client on the door's end, a
// refusal or a broken stream.
void takeDoorFrames(FrameReader& reader, const std::string& what) {
  uint8_t kind = 0;
  std::string payload;
  while (nextFrame(reader, kind, payload)) {
    if (kind == attachFrame::draw) {
      writeToTerminal(payload);
    } else if (kind == attachFrame::ended && !payload.empty()) {
      leave(0, endMessage(what, static_cast<uint8_t>(payload[0])));
    } else if (kind == attachFrame::refused) {
      leave(1, "The door " + what + " refused: " + sysopPrintableText(payload));
    }
  }
  if (reader.broken) leave(1, "The door " + what + " sent something unreadable.");
}

[[noreturn]] void attachTo(const std::string& path, const std::string& what) {
  int fd = connectToPath(path, -1);
  if (fd < 0) {
    std::fprintf(stderr, "tolven: no door answers on %s: %s\n", path.c_str(),
                 errorText(errno).c_str());
    std::exit(1);
  }
  watchClientSignals();
  readClientTerminalSize(client.columns, client.rows);
  client.raw = enterRawTerminal();
  std::string hello = sizePayload(client.columns, client.rows);
  hello.push_back(static_cast<char>(attachModeWatch));
  sendFrame(fd, attachFrame::hello, hello);

  FrameReader reader(maxDoorPayload);
  for (;;) {
    if (stopSignal() != 0) leave(1, "Detached; the door " + what + " runs on.");
    if (takeResize()) {
      readClientTerminalSize(client.columns, client.rows);
      sendFrame(fd, attachFrame::size, sizePayload(client.columns, client.rows));
    }
    bool keyboard = false, socket = false;
    if (!waitKeyboardOrSocket(fd, keyboard, socket)) continue;
    if (keyboard) {
      char keys[64];
      long n = readKeyboard(keys, sizeof keys);
      if (n <= 0) leave(0, "Detached; the door " + what + " runs on.");
      if (forwardKeys(fd, std::string_view(keys, std::size_t(n)))) {
        leave(0, "Detached; the door " + what + " runs on.");
      }
    }
    if (socket) {
      char bytes[8192];
      long n = receiveSome(fd, bytes, std::min(sizeof bytes, frameRoom(reader)), true);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) leave(1, "The door " + what + " closed the connection.");
      feedFrames(reader, std::string_view(bytes, std::size_t(n)));
      takeDoorFrames(reader, what);
    }
  }
}

// What the door at |path| says of its session, in one line.
std::string askDoor(int fd) {
  std::string hello = sizePayload(80, 25);
  hello.push_back(static_cast<char>(attachModeList));
  sendFrame(fd, attachFrame::hello, hello);
  FrameReader reader(maxDoorPayload);
  std::string text = "(no answer)";
  uint8_t kind = 0;
  std::string payload;
  for (int waited = 0; waited < 30; waited++) {
    if (!waitReadable(fd, 100)) continue;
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

// One line per door that answers: its node, its caller and time left.
[[noreturn]] void listNodes() {
  int found = 0;
  for (const std::string& directory : socketDirectories()) {
    std::vector<std::string> entries, names;
    int error = 0;
    if (!directoryNames(directory, entries, error)) continue;
    for (const std::string& name : entries) {
      if (name.rfind("node", 0) == 0 && name.size() > 9 &&
          name.compare(name.size() - 5, 5, ".sock") == 0) {
        names.push_back(name);
      }
    }
    for (const std::string& name : names) {
      std::string path = directory + "/" + name;
      std::string node = name.substr(4, name.size() - 9);
      int fd = connectToPath(path, -1);
      if (fd < 0) {
        std::printf("node %-4s no door answers (%s)\n", node.c_str(), path.c_str());
        continue;
      }
      std::string text = askDoor(fd);
      closeDescriptor(fd);
      std::printf("node %-4s %s\n", node.c_str(), text.c_str());
      found++;
    }
  }
  if (found == 0) std::printf("No door is running.\n");
  std::exit(0);
}

}  // namespace

void runAttachClientWhenAsked(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string_view word = argv[i];
    if (word == "--list") listNodes();
    if (word != "--attach" && !word.starts_with("--attach=")) continue;
    std::string value(word == "--attach" ? "" : word.substr(9));
    if (value.find('/') != std::string::npos) attachTo(value, "at " + value);
    int node = 1;
    if (!value.empty()) {
      node = std::atoi(value.c_str());
      if (node < 1 || node > 255 || value.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "tolven: --attach takes a node number 1-255 or a socket path\n");
        std::exit(2);
      }
    }
    attachTo(socketOfNode(node), "on node " + std::to_string(node));
  }
}
