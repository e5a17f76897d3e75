// SPDX-License-Identifier: MIT
#include "terminal/attach_protocol.h"

#include "terminal/cp437.h"

namespace {

// Packs messages into frames of a kind byte, a big-endian 16-bit length and the payload, and takes
// them apart again. Received bytes gather in a FrameReader through feedFrames, and nextFrame is
// then called until it returns false. Apart from the framing, the code picks the socket's path and
// makes CP437 text printable.
void appendWord(std::string& out, int value) {
  if (value < 0) value = 0;
  if (value > 0xFFFF) value = 0xFFFF;
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

// The casts keep a byte such as 0x84 from being sign-extended: 00 84 reads as 132.
int wordAt(std::string_view bytes, std::size_t at) {
  return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

}  // namespace

void appendFrame(std::string& out, uint8_t kind, std::string_view payload) {
  // The body runs before the test, so an empty payload still sends one frame, of length 0.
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
  // Bytes beyond frameRoom are dropped, so a caller that must lose none asks for the room first
  // and drains frames in between.
  reader.buffer.append(bytes.substr(0, frameRoom(reader)));
}

bool nextFrame(FrameReader& reader, uint8_t& kind, std::string& payload) {
  if (reader.broken || reader.buffer.size() < frameHeaderSize) return false;
  std::size_t length = static_cast<std::size_t>(wordAt(reader.buffer, 1));
  // This comes before the wait for the whole frame: the buffer is capped, so an oversized frame
  // would never complete.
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
    // "x.sock" gives ".", and "/x.sock" gives "/" rather than an empty name.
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
      // Bytes from 128 up become glyphs, so 0x9B arrives as a cent sign, not as a control.
      appendUtf8(out, cp437ToUnicode(byte));
    }
  }
  return out;
}
