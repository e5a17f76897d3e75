// SPDX-License-Identifier: MIT
#include "terminal/attach_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the framing from both ends, the choice of socket path and the filtering of text for the
// sysop. The frame tests build a stream with appendFrame, feed it to a FrameReader in pieces and
// drain nextFrame after each piece. The path test runs a table of environments through
// attachPlace.
TEST(AttachFrames, ArriveWholeHoweverTheBytesAreSplit) {
  std::string stream;
  appendFrame(stream, attachFrame::hello, sizePayload(132, 43) + "a");
  // The literal is in two parts because "c" would otherwise be read as another hex digit of the
  // escape.
  appendFrame(stream, attachFrame::keys, "\x1b" "c");
  appendFrame(stream, attachFrame::keys, "");
  // The stream is 16 bytes long, so the steps run from single bytes, which split the headers, to
  // 64, which delivers three frames at once.
  for (std::size_t step : {1u, 2u, 5u, 64u}) {
    SCOPED_TRACE(step);
    FrameReader reader(maxClientPayload);
    std::vector<std::pair<uint8_t, std::string>> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      feedFrames(reader, std::string_view(stream).substr(at, step));
      uint8_t kind = 0;
      std::string payload;
      while (nextFrame(reader, kind, payload)) frames.emplace_back(kind, payload);
    }
    ASSERT_EQ(frames.size(), 3u);
    int columns = 0, rows = 0;
    ASSERT_TRUE(readSizePayload(frames[0].second, columns, rows));
    EXPECT_EQ(columns, 132);
    EXPECT_EQ(rows, 43);
    EXPECT_EQ(frames[0].second[4], 'a');
    EXPECT_EQ(frames[1], std::make_pair(attachFrame::keys, std::string("\x1b" "c")));
    EXPECT_EQ(frames[2].second, "");
  }
}

TEST(AttachFrames, LongPayloadsAreSplitAndAnOversizedFrameBreaksTheStream) {
  std::string stream;
  // Two full payloads and one byte over must give three frames, the last with a payload of 1.
  appendFrame(stream, attachFrame::draw, std::string(maxDoorPayload * 2 + 1, 'x'));
  FrameReader door(maxDoorPayload);
  uint8_t kind = 0;
  std::string payload, joined;
  int frames = 0;
  for (std::size_t at = 0; at < stream.size();) {
    // Taking no more than frameRoom keeps feedFrames from dropping bytes. Draining after each feed
    // makes room again, which is why take is never 0 here.
    std::size_t take = std::min(frameRoom(door), stream.size() - at);
    ASSERT_GT(take, 0u);
    feedFrames(door, std::string_view(stream).substr(at, take));
    at += take;
    while (nextFrame(door, kind, payload)) {
      joined += payload;
      frames++;
    }
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(joined, std::string(maxDoorPayload * 2 + 1, 'x'));

  // A client announcing more than the door takes is cut off, and the reader
  // never holds more than one frame's worth whatever it is fed.
  FrameReader reader(maxClientPayload);
  // The header announces 0x1000, or 4096 bytes. The explicit length 3 keeps the NUL in the string.
  feedFrames(reader, std::string("K\x10\x00", 3) + std::string(10000, 'k'));
  EXPECT_LE(reader.buffer.size(), frameHeaderSize + maxClientPayload);
  EXPECT_FALSE(nextFrame(reader, kind, payload));
  EXPECT_TRUE(reader.broken);
}

TEST(AttachPlace, FollowsTheEnvironment) {
  struct Case {
    const char* name;
    AttachPlaceInputs inputs;
    std::string path;
    bool shared;
    bool create;
  };
  // An explicit path wins over the runtime directory, which wins over the shared one; the user's
  // own directory under /tmp comes last.
  const Case cases[] = {
      {"runtime directory", {"", "/run/user/1000", true, 1000, 3},
       "/run/user/1000/tolven/node3.sock", false, true},
      {"shared directory", {"", "", true, 1000, 1}, "/run/tolven/node1.sock", true, false},
      {"temporary directory", {"", "", false, 1000, 12}, "/tmp/tolven-1000/node12.sock",
       false, true},
      {"explicit path", {"/srv/bbs/n1.sock", "/run/user/1000", true, 1000, 1},
       "/srv/bbs/n1.sock", false, false},
      {"explicit path in the shared directory", {"/run/tolven/x.sock", "", false, 7, 1},
       "/run/tolven/x.sock", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachPlace place = attachPlace(c.inputs);
    EXPECT_EQ(place.path, c.path);
    EXPECT_EQ(place.directory, c.path.substr(0, c.path.rfind('/')));
    EXPECT_EQ(place.shared, c.shared);
    EXPECT_EQ(place.createDirectory, c.create);
  }
}

TEST(AttachTexts, ControlBytesNeverReachTheSysopsTerminal) {
  // ESC and BEL turn into question marks, while 0x9B, a control in 8-bit sets, comes out as the
  // two UTF-8 bytes of the cent sign.
  EXPECT_EQ(sysopPrintableText("JOHN\x1b]0;x\x07\x1b[2J\x9b" "1m"),
            "JOHN?]0;x??[2J\xC2\xA2" "1m");
}

}  // namespace
