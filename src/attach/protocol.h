// SPDX-License-Identifier: MIT
#pragma once

// The attach protocol between a running door and `tolven --attach`: framed
// messages on a Unix stream socket, and where the socket lives. Pure code:
// no operating-system call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Message kinds. A frame is the kind byte, the payload's length as two
/// bytes (high byte first), then the payload.
namespace attachFrame {
// From the client.
constexpr uint8_t hello = 'H';   // columns (2), rows (2), mode (1)
constexpr uint8_t keys = 'K';    // bytes from the client's keyboard
constexpr uint8_t size = 'S';    // columns (2), rows (2)
// From the door.
constexpr uint8_t draw = 'D';    // terminal bytes the presenter drew
constexpr uint8_t ended = 'E';   // the door's exit code (1)
constexpr uint8_t refused = 'R'; // why the door sends the client away
constexpr uint8_t info = 'I';    // the session in one line, for --list
}  // namespace attachFrame

/// The mode a hello asks for.
constexpr uint8_t attachModeWatch = 'a';  // attach: see and, if first, control
constexpr uint8_t attachModeList = 'l';   // one info frame, then the end

constexpr std::size_t frameHeaderSize = 3;
/// The largest payload the door accepts from a client.
constexpr std::size_t maxClientPayload = 256;
/// The largest payload the door sends.
constexpr std::size_t maxDoorPayload = 4096;

/// Appends one frame of |kind| with |payload| to |out|; a payload longer
/// than maxDoorPayload is split into several frames of the same kind.
void appendFrame(std::string& out, uint8_t kind, std::string_view payload);
/// Appends a hello or size frame's payload for a terminal of |columns| x
/// |rows| (values cut to 0..65535).
std::string sizePayload(int columns, int rows);
/// Reads the columns and rows of a hello or size payload. False when it is
/// too short.
bool readSizePayload(std::string_view payload, int& columns, int& rows);

/// Collects a peer's bytes and takes whole frames off the front. Holds at
/// most one frame of the largest payload it accepts, so a peer can never
/// make it grow.
struct FrameReader {
  explicit FrameReader(std::size_t maxPayload) : maxPayload(maxPayload) {}
  std::size_t maxPayload;
  std::string buffer;
  /// A frame announced a payload over maxPayload: the stream is broken.
  bool broken = false;
};

/// How many bytes |reader| can take now.
std::size_t frameRoom(const FrameReader& reader);
/// Adds |bytes| (at most frameRoom of them are kept).
void feedFrames(FrameReader& reader, std::string_view bytes);
/// Takes the next whole frame into |kind| and |payload|. False when no
/// whole frame is there (or the stream is broken).
bool nextFrame(FrameReader& reader, uint8_t& kind, std::string& payload);

/// The key that leaves a session running (Ctrl-], as telnet's escape).
constexpr uint8_t detachKey = 0x1D;

/// Where a door's attach socket lives, from the environment it has.
struct AttachPlaceInputs {
  /// --attach-socket=PATH, or empty.
  std::string explicitPath;
  /// $XDG_RUNTIME_DIR, or empty when unset.
  std::string runtimeDirectory;
  /// /run/tolven exists and the user may write it.
  bool sharedDirectoryUsable = false;
  unsigned uid = 0;
  int node = 1;
};

struct AttachPlace {
  /// The directory the socket is made in, and the socket's path.
  std::string directory;
  std::string path;
  /// The directory is /run/tolven: group access (0770, socket 0660).
  bool shared = false;
  /// The door creates the directory when it is missing.
  bool createDirectory = false;
};

/// The shared directory the package creates for the BBS's group.
inline constexpr const char* sharedAttachDirectory = "/run/tolven";

/// The socket for |inputs|: the explicit path; else
/// $XDG_RUNTIME_DIR/tolven/node<N>.sock; else /run/tolven/node<N>.sock when
/// usable; else /tmp/tolven-<uid>/node<N>.sock.
AttachPlace attachPlace(const AttachPlaceInputs& inputs);

/// A name from a directory (a socket's) as the sysop's terminal may show
/// it: printable ASCII as it is, every other byte as \xNN.
std::string visibleName(std::string_view name);

/// The node a socket's name is for: "node<N>.sock", or "node<N>-<tag>.sock"
/// of a door that found the plain name taken by a socket it may not remove.
/// 0 when the name is neither.
int nodeOfSocketName(std::string_view name);

/// The facts of a socket's directory that decide whether it may be used.
struct PlaceFacts {
  bool exists = false;
  bool link = false;
  bool directory = false;
  unsigned uid = 0;
  unsigned mode = 0;  // permission bits, 07777
};

/// Why the directory |facts| must not hold an attach socket for user |uid|,
/// or empty when it may. Private: the user's own (or root's, when
/// |rootOwnedPrivate|), writable by nobody else. Shared (/run/tolven):
/// root's or the user's, never writable by all, and writable by its group
/// only with the sticky bit, so that no member removes another's socket.
std::string placeProblem(const PlaceFacts& facts, bool shared, unsigned uid,
                         bool rootOwnedPrivate);

/// Keeps of the bytes a door sent to draw only what its presenter writes:
/// characters that print (UTF-8), and cursor, colour, clear and mode
/// sequences (ESC [, digits, ';', '?', then H, m, J, l or h). Any other byte
/// or sequence is dropped, so that no title, clipboard or other terminal
/// command reaches the sysop's terminal. A sequence may span calls.
struct DrawFilter {
  std::string held;  // an unfinished sequence or character
};
void filterDrawing(DrawFilter& filter, std::string_view bytes, std::string& out);

/// Turns a text the door sends the client (a caller's name, a reason) into
/// something safe to print: CP437 bytes as UTF-8 glyphs, control bytes as
/// '?'.
std::string sysopPrintableText(std::string_view cp437);
