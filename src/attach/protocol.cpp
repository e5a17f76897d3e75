// SPDX-License-Identifier: MIT
#include "attach/protocol.h"

#include "terminal/cp437.h"

namespace {

// Turns attach messages into bytes and back, works out and judges where the socket may live, and
// filters text and drawings meant for a terminal. Outgoing data goes through appendFrame, which
// uses appendWord to clamp each number and write it high byte first. Incoming data goes through
// feedFrames into a FrameReader, and nextFrame takes it out again, so a caller feeds and then
// drains until nextFrame returns false. What must last between calls is held in the caller's
// FrameReader or DrawFilter. Facts about directories and the environment are passed in, not looked
// up.
void appendWord(std::string& out, int value) {
  if (value < 0) value = 0;
  if (value > 0xFFFF) value = 0xFFFF;
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

// The casts stop a byte of 0x80 or more from being sign-extended: 0x01 0x90 gives 256 + 144 = 400.
// The caller checks that both bytes exist.
int wordAt(std::string_view bytes, std::size_t at) {
  return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

}  // namespace

void appendFrame(std::string& out, uint8_t kind, std::string_view payload) {
  // The test comes last so that an empty payload still makes one frame, a bare header with length
  // 0.
  do {
    std::string_view part = payload.substr(0, maxDoorPayload);
    payload.remove_prefix(part.size());
    out.push_back(static_cast<char>(kind));
    appendWord(out, static_cast<int>(part.size()));
    out.append(part);
  } while (!payload.empty());
}

std::string sizePayload(int columns, int rows) {
  std::string out;
  appendWord(out, columns);
  appendWord(out, rows);
  return out;
}

bool readSizePayload(std::string_view payload, int& columns, int& rows) {
  // On false the outputs are untouched, which lets takeHello keep its 80 x 25 defaults. Longer
  // payloads pass, since a hello carries its mode in a fifth byte.
  if (payload.size() < 4) return false;
  columns = wordAt(payload, 0);
  rows = wordAt(payload, 2);
  return true;
}

std::size_t frameRoom(const FrameReader& reader) {
  std::size_t limit = frameHeaderSize + reader.maxPayload;
  return reader.buffer.size() < limit ? limit - reader.buffer.size() : 0;
}

void feedFrames(FrameReader& reader, std::string_view bytes) {
  // Bytes beyond the room are dropped without a sign, so a caller that must not lose any asks
  // frameRoom first.
  reader.buffer.append(bytes.substr(0, frameRoom(reader)));
}

bool nextFrame(FrameReader& reader, uint8_t& kind, std::string& payload) {
  if (reader.broken || reader.buffer.size() < frameHeaderSize) return false;
  std::size_t length = static_cast<std::size_t>(wordAt(reader.buffer, 1));
  // Judged from the header alone, before the payload arrives. The flag is not cleared here, so
  // later calls return false at once.
  if (length > reader.maxPayload) {
    reader.broken = true;
    return false;
  }
  if (reader.buffer.size() < frameHeaderSize + length) return false;
  kind = static_cast<uint8_t>(reader.buffer[0]);
  payload.assign(reader.buffer, frameHeaderSize, length);
  reader.buffer.erase(0, frameHeaderSize + length);
  return true;
}

AttachPlace attachPlace(const AttachPlaceInputs& inputs) {
  AttachPlace place;
  std::string name = "node" + std::to_string(inputs.node) + ".sock";
  if (!inputs.explicitPath.empty()) {
    place.path = inputs.explicitPath;
    std::size_t slash = place.path.rfind('/');
    // "n1.sock" gives "." and "/n1.sock" gives "/", where the plain cut would leave an empty
    // string.
    place.directory = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : place.path.substr(0, slash);
    place.shared = place.directory == sharedAttachDirectory;
    return place;
  }
  if (!inputs.runtimeDirectory.empty()) {
    place.directory = inputs.runtimeDirectory + "/tolven";
    place.createDirectory = true;
  } else if (inputs.sharedDirectoryUsable) {
    place.directory = sharedAttachDirectory;
    place.shared = true;
  } else {
    place.directory = "/tmp/tolven-" + std::to_string(inputs.uid);
    place.createDirectory = true;
  }
  place.path = place.directory + "/" + name;
  return place;
}

std::string sysopPrintableText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      out.push_back('?');
    } else {
      appendUtf8(out, cp437ToUnicode(byte));
    }
  }
  return out;
}

std::string visibleName(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    // The backslash is escaped too, so a name that spells out \x1B in plain characters can't pass
    // for an escaped byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
    }
  }
  return out;
}

int nodeOfSocketName(std::string_view name) {
  if (!name.starts_with("node") || !name.ends_with(".sock")) return 0;
  // 9 is the length of "node" plus ".sock". The two can't overlap, so the subtraction never wraps;
  // "node.sock" leaves an empty rest.
  std::string_view rest = name.substr(4, name.size() - 9);
  std::size_t digits = 0;
  int node = 0;
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
    node = node * 10 + (rest[digits] - '0');
    digits++;
  }
  // The digit count is tested first, so rest[0] is not read when rest is empty. A fourth digit
  // fails below, where '-' is expected.
  if (digits == 0 || rest[0] == '0' || node > 255) return 0;
  if (digits == rest.size()) return node;
  if (rest[digits] != '-' || digits + 1 == rest.size()) return 0;
  for (char c : rest.substr(digits + 1)) {
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z')) return 0;
  }
  return node;
}

std::string placeProblem(const PlaceFacts& facts, bool shared, unsigned uid,
                         bool rootOwnedPrivate) {
  if (!facts.exists) return "is not there";
  if (facts.link) return "is a symbolic link";
  if (!facts.directory) return "is not a directory";
  const bool owned = facts.uid == uid || ((shared || rootOwnedPrivate) && facts.uid == 0);
  if (!owned) return "belongs to another user (uid " + std::to_string(facts.uid) + ")";
  if (shared) {
    if (facts.mode & 0002) return "is writable by all";
    if ((facts.mode & 0020) && !(facts.mode & 01000)) {
      return "is writable by its group without the sticky bit";
    }
  } else if (facts.mode & 0022) {
    return "is writable by others";
  }
  return "";
}

namespace {

// The length of the UTF-8 character that |lead| starts, 0 when it starts
// none.
std::size_t utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The longest sequence the presenter writes, with room to spare.
constexpr std::size_t maxSequence = 24;

// How much of |held| (an ESC or a lead byte first) is whole and kept (>0),
// still unfinished (0), or dropped (<0: that many bytes).
long judge(const std::string& held) {
  const uint8_t first = static_cast<uint8_t>(held[0]);
  if (first == 0x1b) {
    if (held.size() < 2) return 0;
    // Only the ESC is dropped; the byte after it is judged again and stays if it prints.
    if (held[1] != '[') return -1;
    for (std::size_t i = 2; i < held.size(); i++) {
      char c = held[i];
      if ((c >= '0' && c <= '9') || c == ';' || (c == '?' && i == 2)) continue;
      if (c == 'H' || c == 'm' || c == 'J' || c == 'l' || c == 'h') return long(i + 1);
      // A new ESC is left for another look, any other byte goes with the sequence. For ESC [ 1 ESC
      // the result is -3.
      return c == '\x1b' ? -long(i) : -long(i + 1);
    }
    // The cap keeps endless digits from growing the held text without limit.
    return held.size() > maxSequence ? -long(held.size()) : 0;
  }
  const std::size_t length = utf8Length(first);
  if (length == 0) return -1;
  for (std::size_t i = 1; i < held.size() && i < length; i++) {
    if ((static_cast<uint8_t>(held[i]) & 0xC0) != 0x80) return -long(i);
  }
  if (held.size() < length) return 0;
  // C1 controls (U+0080..U+009F) are commands to some terminals.
  if (first == 0xC2 && static_cast<uint8_t>(held[1]) < 0xA0) return -2;
  return long(length);
}

}  // namespace

void filterDrawing(DrawFilter& filter, std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (filter.held.empty()) {
      if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(c);
        continue;
      }
      // Stray control and continuation bytes end here, so judge sees only an ESC or a lead byte
      // first.
      if (byte != 0x1b && utf8Length(byte) == 0) continue;
    }
    filter.held.push_back(c);
    long verdict = judge(filter.held);
    if (verdict > 0) {
      out.append(filter.held, 0, std::size_t(verdict));
      filter.held.clear();
    } else if (verdict < 0) {
      // What follows the dropped part is looked at anew: an ESC that cut a
      // sequence short may start one of its own.
      std::string rest = filter.held.substr(std::size_t(-verdict));
      filter.held.clear();
      // The rest is shorter than what was held, so the recursion ends; held is emptied first
      // because the inner call uses the same filter.
      filterDrawing(filter, rest, out);
    }
  }
}
