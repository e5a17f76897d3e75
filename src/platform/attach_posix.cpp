// SPDX-License-Identifier: MIT
// The attach socket and its peers. Nothing here ever waits on a peer: the
// socket and every peer are non-blocking, a peer's input is read in bounded
// amounts, and its output is one drawing at a time, drawn again from the
// screen when it has taken the last one.
// Tested in tests/attach_test.cpp.

#include "platform/attach_posix.h"
#include "platform/input_wait.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "terminal/attach_protocol.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_presenter.h"

namespace {

constexpr int maxPeers = 4;
// Reads of one peer in one pass of the key wait, a frame's worth each.
constexpr int maxReadsPerPass = 16;
// A peer that says nothing within this time after connecting, or takes
// nothing of its output for this long, is dropped.
constexpr int64_t helloTimeoutMs = 5000;
constexpr int64_t stalledPeerMs = 10000;
// How long the notice of the peer's role covers the status line.
constexpr int64_t noticeMs = 4000;
// Notes waiting for the activity log; more are dropped.
constexpr std::size_t maxNotes = 16;

enum class Role { greeting, controlling, watching, leaving };

struct Peer {
  int fd = -1;
  unsigned uid = 0;
  Role role = Role::greeting;
  FrameReader reader{maxClientPayload};
  KeyBytes keyBytes;
  TerminalPicture picture;
  std::string pending;
  std::size_t taken = 0;
  int64_t connectedMs = 0;
  int64_t progressMs = 0;
  std::string notice;
  int64_t noticeUntilMs = 0;
  bool attachedNoted = false;
  // A peer sent away has its last words and the end of the stream; it is
  // closed once it closes too, so that it reads them whatever it was
  // doing.
  bool shutDown = false;
  int64_t shutDownMs = 0;
};

struct AttachSocket {
  int listenFd = -1;
  std::string path;
  // The socket file the door made, so that only it is removed.
  dev_t device = 0;
  ino_t inode = 0;
  bool shared = false;
  gid_t group = 0;
  std::string (*describe)() = nullptr;
  Peer peers[maxPeers];
  std::deque<std::string> notes;
};

AttachSocket attach;
// The socket's path for the signal handler, which may not touch a string.
char signalPath[sizeof(sockaddr_un::sun_path)] = {};

void note(std::string text) {
  if (attach.notes.size() < maxNotes) attach.notes.push_back(std::move(text));
}

std::string uidText(unsigned uid) { return "uid " + std::to_string(uid); }

bool drained(const Peer& peer) { return peer.taken >= peer.pending.size(); }

void queue(Peer& peer, uint8_t kind, std::string_view payload) {
  if (drained(peer)) {
    peer.pending.clear();
    peer.taken = 0;
  }
  appendFrame(peer.pending, kind, payload);
}

void closePeer(Peer& peer) {
  if (peer.fd < 0) return;
  if (peer.attachedNoted) note("Sysop detached, " + uidText(peer.uid));
  close(peer.fd);
  peer = Peer{};
}

bool hasController() {
  for (const Peer& peer : attach.peers) {
    if (peer.fd >= 0 && peer.role == Role::controlling) return true;
  }
  return false;
}

void setNotice(Peer& peer, std::string text) {
  peer.notice = std::move(text);
  peer.noticeUntilMs = monotonicMs() + noticeMs;
}

// A watcher takes over when the controlling sysop leaves.
void promoteWatcher() {
  if (hasController()) return;
  for (Peer& peer : attach.peers) {
    if (peer.fd >= 0 && peer.role == Role::watching) {
      peer.role = Role::controlling;
      setNotice(peer, " You control this door now.  Ctrl-] detaches.");
      return;
    }
  }
}

// The door's user, root, and under the shared directory a member of its
// group may attach.
bool mayAttach(int fd, unsigned& uid) {
  ucred credentials = {};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return false;
  }
  uid = credentials.uid;
  if (uid == geteuid() || uid == 0) return true;
  if (!attach.shared) return false;
  if (credentials.gid == attach.group) return true;
  gid_t groups[256];
  length = sizeof groups;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &length) == 0) {
    for (std::size_t i = 0; i < length / sizeof(gid_t); i++) {
      if (groups[i] == attach.group) return true;
    }
  }
  return false;
}

void acceptPeers() {
  for (int accepted = 0; accepted < maxPeers && attach.listenFd >= 0; accepted++) {
    int fd = accept4(attach.listenFd, nullptr, nullptr,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    Peer* free = nullptr;
    for (Peer& peer : attach.peers) {
      if (peer.fd < 0) {
        free = &peer;
        break;
      }
    }
    if (free == nullptr) {
      std::string frame;
      appendFrame(frame, attachFrame::refused, "Too many sysops are attached.");
      ssize_t ignored = send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      (void)ignored;
      close(fd);
      continue;
    }
    Peer& peer = *free;
    peer = Peer{};
    peer.fd = fd;
    peer.connectedMs = peer.progressMs = monotonicMs();
    if (!mayAttach(fd, peer.uid)) {
      note("Sysop attach refused, " + uidText(peer.uid));
      peer.role = Role::leaving;
      queue(peer, attachFrame::refused,
            "Not allowed: " + uidText(peer.uid) + " may not attach to this door.");
    }
  }
}

void takeHello(Peer& peer, const std::string& payload) {
  int columns = 80, rows = 25;
  readSizePayload(payload, columns, rows);
  uint8_t mode = payload.size() > 4 ? static_cast<uint8_t>(payload[4]) : attachModeWatch;
  if (mode == attachModeList) {
    peer.role = Role::leaving;
    queue(peer, attachFrame::info, attach.describe ? attach.describe() : "");
    return;
  }
  peer.picture = TerminalPicture{};
  peer.picture.columns = columns;
  peer.picture.rows = rows;
  peer.attachedNoted = true;
  if (hasController()) {
    peer.role = Role::watching;
    setNotice(peer, " Watching only: another sysop controls this door.  Ctrl-] detaches.");
    note("Sysop attached, " + uidText(peer.uid) + ", watching only");
  } else {
    peer.role = Role::controlling;
    setNotice(peer, " Sysop attached: the keys reach the door.  Ctrl-] detaches.");
    note("Sysop attached, " + uidText(peer.uid));
  }
}

// Reads what |peer| sent, at most one buffer's room, and acts on whole
// frames. Keys of the controlling peer go to |keys|.
std::size_t readPeer(Peer& peer, uint8_t* keys, std::size_t room) {
  char bytes[frameHeaderSize + maxClientPayload];
  for (int reads = 0; reads < maxReadsPerPass && peer.fd >= 0; reads++) {
    std::size_t want = frameRoom(peer.reader);
    bool more = false;
    if (want > 0) {
      ssize_t count = recv(peer.fd, bytes, want, MSG_DONTWAIT);
      if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
                         errno != EINTR)) {
        closePeer(peer);
        return 0;
      }
      if (count > 0) feedFrames(peer.reader, std::string_view(bytes, std::size_t(count)));
      more = count == ssize_t(want);
    }
    // A peer that is being sent away has nothing more to say.
    if (peer.role == Role::leaving) peer.reader.buffer.clear();
    uint8_t kind = 0;
    std::string payload;
    while (peer.fd >= 0 && peer.role != Role::leaving) {
      // Keys wait in the peer's socket while its key buffer has no room
      // for a whole frame of them.
      if (sizeof peer.keyBytes.bytes - peer.keyBytes.count < maxClientPayload) {
        more = false;
        break;
      }
      if (!nextFrame(peer.reader, kind, payload)) break;
      if (peer.role == Role::greeting) {
        if (kind != attachFrame::hello) {
          closePeer(peer);
          break;
        }
        takeHello(peer, payload);
      } else if (kind == attachFrame::size) {
        int columns = 0, rows = 0;
        if (readSizePayload(payload, columns, rows)) {
          peer.picture.columns = columns;
          peer.picture.rows = rows;
          peer.picture.valid = false;
        }
      } else if (kind == attachFrame::keys && peer.role == Role::controlling) {
        addKeyBytes(peer.keyBytes, reinterpret_cast<const uint8_t*>(payload.data()),
                    payload.size(), monotonicMs());
      }
    }
    if (peer.fd >= 0 && peer.reader.broken) closePeer(peer);
    if (!more) break;
  }
  if (peer.fd >= 0 && peer.role == Role::controlling) {
    return decodeKeyBytes(peer.keyBytes, monotonicMs(), keys, room);
  }
  return 0;
}

void writePeer(Peer& peer) {
  if (peer.fd < 0 || drained(peer)) return;
  if (!writeWithoutWaiting(peer.fd, true, peer.pending, peer.taken, peer.progressMs)) {
    closePeer(peer);
  }
}

// Drops the peers that never said who they are, that stopped reading, and
// those whose last words were written.
void dropIdlePeers(int64_t now) {
  for (Peer& peer : attach.peers) {
    if (peer.fd < 0) continue;
    if (peer.role == Role::greeting && now - peer.connectedMs > helloTimeoutMs) {
      closePeer(peer);
    } else if (!drained(peer) && now - peer.progressMs > stalledPeerMs) {
      closePeer(peer);
    } else if (peer.role == Role::leaving && drained(peer)) {
      if (!peer.shutDown) {
        shutdown(peer.fd, SHUT_WR);
        peer.shutDown = true;
        peer.shutDownMs = now;
      } else if (now - peer.shutDownMs > helloTimeoutMs) {
        closePeer(peer);
      }
    }
  }
  promoteWatcher();
}

bool fail(const std::string& path, const std::string& why) {
  note("No attach socket: " + path + " " + why);
  return false;
}

// The directory of the socket: the user's own (or, shared, root's or the
// user's and not writable by all), a real directory, not a link.
bool directoryFit(const AttachPlace& place) {
  if (place.createDirectory) {
    if (mkdir(place.directory.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(place.directory, std::string("cannot be made: ") + std::strerror(errno));
    }
  }
  struct stat info;
  if (lstat(place.directory.c_str(), &info) != 0) {
    return fail(place.directory, std::string("is not there: ") + std::strerror(errno));
  }
  if (S_ISLNK(info.st_mode)) return fail(place.directory, "is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail(place.directory, "is not a directory");
  if (place.shared) {
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
      return fail(place.directory, "belongs to another user");
    }
    if (info.st_mode & S_IWOTH) return fail(place.directory, "is writable by all");
    attach.group = info.st_gid;
  } else {
    if (info.st_uid != geteuid()) return fail(place.directory, "belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
      return fail(place.directory, "is writable by others");
    }
  }
  return true;
}

// A socket left by a door that was killed answers nobody and is replaced;
// one that answers belongs to a live door.
bool pathFree(const std::string& path, const sockaddr_un& address) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) return fail(path, "is there and is not a socket");
  if (info.st_uid != geteuid()) return fail(path, "belongs to another user");
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return fail(path, "cannot be checked");
  int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address);
  int error = errno;
  close(probe);
  if (connected == 0 || error == EAGAIN || error == EINPROGRESS) {
    return fail(path, "is in use by another door on this node");
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(path, std::string("cannot be replaced: ") + std::strerror(errno));
  }
  return true;
}

}  // namespace

bool writeWithoutWaiting(int fd, bool socket, const std::string& pending,
                         std::size_t& taken, int64_t& progressMs) {
  while (taken < pending.size()) {
    const char* bytes = pending.data() + taken;
    std::size_t size = pending.size() - taken;
    ssize_t written = socket ? send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : write(fd, bytes, size);
    if (written > 0) {
      taken += std::size_t(written);
      progressMs = monotonicMs();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

void openAttachSocket(const LaunchOptions& launch, int node,
                      std::string (*describe)()) {
  if (attach.listenFd >= 0) return;
  AttachPlaceInputs inputs;
  inputs.explicitPath = launch.attachSocket;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) inputs.runtimeDirectory = runtime;
  struct stat shared;
  inputs.sharedDirectoryUsable = lstat(sharedAttachDirectory, &shared) == 0 &&
                                 S_ISDIR(shared.st_mode) &&
                                 access(sharedAttachDirectory, W_OK | X_OK) == 0;
  inputs.uid = geteuid();
  inputs.node = node;
  AttachPlace place = attachPlace(inputs);

  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (place.path.size() >= sizeof address.sun_path) {
    fail(place.path, "is too long for a socket");
    return;
  }
  std::memcpy(address.sun_path, place.path.c_str(), place.path.size() + 1);
  attach.shared = place.shared;
  if (!directoryFit(place) || !pathFree(place.path, address)) return;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    fail(place.path, std::string("cannot be made: ") + std::strerror(errno));
    return;
  }
  // The socket file is made with its final mode, never more open.
  mode_t mode = place.shared ? 0660 : 0600;
  mode_t previous = umask(0777 & ~mode);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  umask(previous);
  struct stat made;
  if (bound != 0 || lstat(place.path.c_str(), &made) != 0 || listen(fd, maxPeers) != 0) {
    if (bound == 0) unlink(place.path.c_str());
    close(fd);
    fail(place.path, std::string("cannot be made: ") + std::strerror(bound != 0 ? error : errno));
    return;
  }
  attach.listenFd = fd;
  attach.path = place.path;
  attach.device = made.st_dev;
  attach.inode = made.st_ino;
  attach.describe = describe;
  std::memcpy(signalPath, place.path.c_str(), place.path.size() + 1);
}

std::size_t serviceAttach(uint8_t* keys, std::size_t room) {
  if (attach.listenFd < 0) return 0;
  acceptPeers();
  std::size_t appended = 0;
  for (Peer& peer : attach.peers) {
    if (peer.fd < 0) continue;
    appended += readPeer(peer, keys + appended, room - appended);
    writePeer(peer);
  }
  dropIdlePeers(monotonicMs());
  return appended;
}

void presentToPeers(const ScreenView& view) {
  if (attach.listenFd < 0) return;
  const int64_t now = monotonicMs();
  std::string drawing;
  for (Peer& peer : attach.peers) {
    if (peer.fd < 0) continue;
    if (peer.role == Role::controlling || peer.role == Role::watching) {
      writePeer(peer);
      if (peer.fd < 0 || !drained(peer)) continue;
      // The peer's role covers the status line for a while after it comes.
      ScreenView shown = view;
      uint8_t cells[80 * 25 * 2];
      if (now < peer.noticeUntilMs) {
        std::memcpy(cells, view.cells, sizeof cells);
        uint8_t* row = cells + 24 * 80 * 2;
        for (int column = 0; column < 80; column++) {
          row[column * 2] = column < int(peer.notice.size())
                                ? static_cast<uint8_t>(peer.notice[column])
                                : ' ';
          row[column * 2 + 1] = 0x1F;
        }
        shown.cells = cells;
      } else if (!peer.notice.empty()) {
        peer.notice.clear();
      }
      drawing.clear();
      drawScreenChanges(peer.picture, shown, drawing);
      if (!drawing.empty()) queue(peer, attachFrame::draw, drawing);
    }
    writePeer(peer);
  }
  dropIdlePeers(now);
}

int attachPollFds(pollfd* fds, int room) {
  int count = 0;
  if (attach.listenFd < 0 || room <= 0) return 0;
  fds[count++] = {attach.listenFd, POLLIN, 0};
  for (const Peer& peer : attach.peers) {
    if (peer.fd < 0 || count >= room) continue;
    short events = POLLIN;
    if (!drained(peer)) events |= POLLOUT;
    fds[count++] = {peer.fd, events, 0};
  }
  return count;
}

bool takeAttachNote(std::string& text) {
  if (attach.notes.empty()) return false;
  text = std::move(attach.notes.front());
  attach.notes.pop_front();
  return true;
}

void closeAttach(int exitCode) {
  if (attach.listenFd < 0) return;
  std::string code(1, static_cast<char>(exitCode & 0xFF));
  for (Peer& peer : attach.peers) {
    if (peer.fd < 0) continue;
    if (peer.role == Role::controlling || peer.role == Role::watching) {
      queue(peer, attachFrame::ended, code);
    }
    writePeer(peer);
    if (peer.fd >= 0) {
      close(peer.fd);
      peer = Peer{};
    }
  }
  close(attach.listenFd);
  attach.listenFd = -1;
  struct stat info;
  if (lstat(attach.path.c_str(), &info) == 0 && info.st_dev == attach.device &&
      info.st_ino == attach.inode) {
    unlink(attach.path.c_str());
  }
  signalPath[0] = '\0';
}

void removeAttachSocketFromSignal() {
  if (signalPath[0] != '\0') unlink(signalPath);
}
