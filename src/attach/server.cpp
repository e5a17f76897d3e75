// SPDX-License-Identifier: MIT
// The attach socket and its peers. Nothing here ever waits on a peer: the
// socket and every peer are non-blocking, a peer's input is read in bounded
// amounts, and its output is one drawing at a time, drawn again from the
// screen when it has taken the last one.
// Tested in tests/attach_test.cpp and tests/attach_trust_test.cpp.

#include "attach/server.h"

#include <poll.h>

#include <cstring>
#include <deque>

#include "attach/protocol.h"
#include "platform/local_socket.h"
#include "platform/system.h"
#include "platform/launch_options.h"
#include "platform/program.h"
#include "platform/sysop_peers.h"
#include "terminal/key_decoder.h"
#include "terminal/pc_keys.h"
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
// How often the door looks whether its socket's file is still its own.
constexpr int64_t lookEveryMs = 1000;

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
  // The last key passed on was 0: the next is a scan code.
  bool extendedKey = false;
  // A peer sent away has its last words and the end of the stream; it is
  // closed once it closes too, so that it reads them whatever it was
  // doing.
  bool shutDown = false;
  int64_t shutDownMs = 0;
};

struct AttachSocket {
  // From the socket's opening to the door's end; the listener is closed
  // early when its file was replaced, the peers stay.
  bool active = false;
  int listenFd = -1;
  int64_t nextLookMs = 0;
  std::string path;
  // The socket file the door made, so that only it is removed.
  uint64_t device = 0;
  uint64_t inode = 0;
  bool shared = false;
  unsigned group = 0;
  std::string (*describe)() = nullptr;
  Peer peers[maxPeers];
  std::deque<std::string> notes;
};

AttachSocket attach;
// The socket's path for the signal handler, which may not touch a string.
char signalPath[128] = {};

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
  closeDescriptor(peer.fd);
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
  PeerIdentity identity;
  if (!peerIdentity(fd, identity)) return false;
  uid = identity.uid;
  if (uid == effectiveUser() || uid == 0) return true;
  if (!attach.shared) return false;
  if (identity.gid == attach.group) return true;
  for (unsigned group : identity.groups) {
    if (group == attach.group) return true;
  }
  return false;
}

void acceptPeers() {
  for (int accepted = 0; accepted < maxPeers && attach.listenFd >= 0; accepted++) {
    int fd = acceptPeer(attach.listenFd);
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
      sendSome(fd, frame.data(), frame.size());
      closeDescriptor(fd);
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

// Notes the keys of the controlling sysop that end the call, so that the
// activity log says who ended it: they reach the log before the door acts
// on them.
void noteEndingKeys(Peer& peer, const uint8_t* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    if (!peer.extendedKey) {
      peer.extendedKey = keys[i] == 0;
      continue;
    }
    peer.extendedKey = false;
    if (keys[i] == scanAltH) note("Sysop hang-up (Alt-H), " + uidText(peer.uid));
    if (keys[i] == scanAltK) note("Sysop return to the BBS (Alt-K), " + uidText(peer.uid));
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
      long count = receiveSome(peer.fd, bytes, want, false);
      if (count == 0 || (count < 0 && !nothingNow())) {
        closePeer(peer);
        return 0;
      }
      if (count > 0) feedFrames(peer.reader, std::string_view(bytes, std::size_t(count)));
      more = count == long(want);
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
    std::size_t count = decodeKeyBytes(peer.keyBytes, monotonicMs(), keys, room);
    noteEndingKeys(peer, keys, count);
    return count;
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
        shutDownWriting(peer.fd);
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
// user's, and writable by its group only with the sticky bit), a real
// directory, not a link.
bool directoryFit(const AttachPlace& place) {
  int error = 0;
  if (place.createDirectory && !makeDirectory(place.directory, 0700, error)) {
    return fail(place.directory, "cannot be made: " + errorText(error));
  }
  PathFacts info = pathFacts(place.directory);
  if (!info.exists) return fail(place.directory, "is not there: " + errorText(info.error));
  PlaceFacts facts{true, info.link, info.directory, info.uid, info.mode};
  std::string problem = placeProblem(facts, place.shared, effectiveUser(), false);
  if (!problem.empty()) return fail(place.directory, problem);
  attach.group = info.gid;
  return true;
}

enum class Slot { free, taken, failed };

// What is at |path| for the door's socket. A socket left by a door that
// was killed answers nobody and is removed (free); one that answers belongs
// to a live door (failed). In the shared directory a dead socket of another
// user that the sticky bit keeps is taken: the door uses another name.
Slot slotAt(const std::string& path, bool shared) {
  PathFacts info = pathFacts(path);
  if (!info.exists) return Slot::free;
  if (!info.socket) {
    fail(path, "is there and is not a socket");
    return Slot::failed;
  }
  const bool foreign = info.uid != effectiveUser() && effectiveUser() != 0;
  if (foreign && !shared) {
    fail(path, "belongs to another user");
    return Slot::failed;
  }
  if (socketAnswers(path)) {
    fail(path, "is in use by another door on this node");
    return Slot::failed;
  }
  if (foreign) return Slot::taken;
  int error = 0;
  if (!removeFile(path, error)) {
    fail(path, "cannot be replaced: " + errorText(error));
    return Slot::failed;
  }
  return Slot::free;
}

// Removes |path| when it is a socket of the door's user that nobody
// listens on: a name taken by an earlier door that found the plain name held.
void removeOwnDeadSocket(const std::string& path) {
  PathFacts info = pathFacts(path);
  if (!info.exists || !info.socket || info.uid != effectiveUser() || socketAnswers(path)) return;
  int ignored = 0;
  removeFile(path, ignored);
}

// The path the door listens on: the place's, or in the shared directory,
// where another user's dead socket holds that name, node<N>-<uid>.sock.
bool choosePath(AttachPlace& place, int node) {
  const bool ownName = place.shared && launchOptions.attachSocket.empty();
  Slot slot = slotAt(place.path, ownName);
  if (slot == Slot::taken) {
    const std::string held = place.path;
    place.path = place.directory + "/node" + std::to_string(node) + "-" +
                 std::to_string(effectiveUser()) + ".sock";
    slot = slotAt(place.path, false);
    if (slot == Slot::free) {
      note("Attach socket " + held + " is a dead socket of another user; using " +
           place.path);
    }
  }
  if (slot == Slot::free && place.path.ends_with("/node" + std::to_string(node) + ".sock")) {
    removeOwnDeadSocket(place.directory + "/node" + std::to_string(node) + "-" +
                        std::to_string(effectiveUser()) + ".sock");
  }
  return slot == Slot::free;
}

// The socket's group is the shared directory's, whoever runs the door
// (root too), so that the sysops of that group reach it.
void offerToGroup(const AttachPlace& place, const PathFacts& made) {
  if (!place.shared || made.gid == attach.group) return;
  int error = 0;
  if (!giveToGroup(place.path, attach.group, error)) {
    note("Attach socket " + place.path + " cannot be given to group " +
         std::to_string(attach.group) + ": " + errorText(error));
  }
}

// Notices when the socket's file is no longer the one the door made: then
// sysops who attach reach whatever is there now, and the door says so.
void watchSocketFile(int64_t now) {
  if (attach.listenFd < 0 || now < attach.nextLookMs) return;
  attach.nextLookMs = now + lookEveryMs;
  PathFacts info = pathFacts(attach.path);
  if (info.exists && info.device == attach.device && info.inode == attach.inode) return;
  std::string text = "Attach socket " + attach.path +
                     (info.exists ? " was replaced by uid " + std::to_string(info.uid)
                                  : " was removed") +
                     ": no sysop can attach any more";
  note(text);
  writeLocal(text);
  closeDescriptor(attach.listenFd);
  attach.listenFd = -1;
  signalPath[0] = '\0';
}


bool openAttachSocket(int node, std::string (*describe)()) {
  if (attach.active) return false;
  AttachPlaceInputs inputs;
  inputs.explicitPath = launchOptions.attachSocket;
  environmentValue("XDG_RUNTIME_DIR", inputs.runtimeDirectory);
  PathFacts shared = pathFacts(sharedAttachDirectory);
  inputs.sharedDirectoryUsable = shared.directory && mayWriteDirectory(sharedAttachDirectory);
  inputs.uid = effectiveUser();
  inputs.node = node;
  AttachPlace place = attachPlace(inputs);

  if (place.path.size() > maxSocketPath() || place.path.size() >= sizeof signalPath) {
    return fail(place.path, "is too long for a socket");
  }
  attach.shared = place.shared;
  if (!directoryFit(place) || !choosePath(place, node)) return false;

  // The socket file is made with its final mode, never more open.
  PathFacts made;
  int error = 0;
  int fd = listenOnPath(place.path, place.shared ? 0660 : 0600, maxPeers, made, error);
  if (fd < 0) return fail(place.path, "cannot be made: " + errorText(error));
  offerToGroup(place, made);
  attach.active = true;
  attach.listenFd = fd;
  attach.path = place.path;
  attach.device = made.device;
  attach.inode = made.inode;
  attach.describe = describe;
  std::memcpy(signalPath, place.path.c_str(), place.path.size() + 1);
  return true;
}

std::size_t serviceAttach(uint8_t* keys, std::size_t room) {
  if (!attach.active) return 0;
  watchSocketFile(monotonicMs());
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
  if (!attach.active) return;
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
  if (!attach.active || room <= 0) return 0;
  if (attach.listenFd >= 0) fds[count++] = {attach.listenFd, POLLIN, 0};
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
  if (!attach.active) return;
  attach.active = false;
  std::string code(1, static_cast<char>(exitCode & 0xFF));
  for (Peer& peer : attach.peers) {
    if (peer.fd < 0) continue;
    if (peer.role == Role::controlling || peer.role == Role::watching) {
      queue(peer, attachFrame::ended, code);
    }
    writePeer(peer);
    if (peer.fd >= 0) {
      closeDescriptor(peer.fd);
      peer = Peer{};
    }
  }
  if (attach.listenFd >= 0) closeDescriptor(attach.listenFd);
  attach.listenFd = -1;
  PathFacts info = pathFacts(attach.path);
  if (info.exists && info.device == attach.device && info.inode == attach.inode) {
    int ignored = 0;
    removeFile(attach.path, ignored);
  }
  signalPath[0] = '\0';
}

void removeAttachSocketFromSignal() {
  if (signalPath[0] != '\0') removeFileFromSignal(signalPath);
}

const SysopPeers attachPeers = {serviceAttach, takeAttachNote, presentToPeers,
                                attachPollFds, closeAttach,
                                removeAttachSocketFromSignal};

}  // namespace

void openAttachPoint(int node, std::string (*describe)()) {
  // Only the real door listens: never a test on the fake devices, and
  // never a door whose sysop has a terminal of his own.
  // The peers are installed also when there is no socket, so that the note
  // saying why reaches the activity log.
  if (!consoleTakesPeers()) return;
  openAttachSocket(node, describe);
  installSysopPeers(&attachPeers);
}
