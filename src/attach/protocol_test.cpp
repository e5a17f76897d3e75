// SPDX-License-Identifier: MIT
#include "attach/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the protocol functions on plain strings and structs, with no socket or directory
// involved. Frames built by appendFrame are cut into pieces, fed to a FrameReader and compared
// with what went in; the other tests mostly run tables of inputs and expected results. A failing
// table row is reported by its name. The tests share no state, since each builds its own readers
// and filters, so they can run in any order.
TEST(AttachFrames, ArriveWholeHoweverTheBytesAreSplit) {
  std::string stream;
  // sizePayload fills bytes 0 to 3, so the mode added by hand lands at index 4, where it is
  // checked below.
  appendFrame(stream, attachFrame::hello, sizePayload(132, 43) + "a");
  // The literal is in two parts because a hex escape takes every hex digit that follows, and 'c'
  // is one.
  appendFrame(stream, attachFrame::keys, "\x1b" "c");
  appendFrame(stream, attachFrame::keys, "");
  // The stream is 8 + 5 + 3 = 16 bytes. Step 1 splits even the headers, while step 64 delivers all
  // three frames in one feed.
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
  // 8193 bytes become payloads of 4096, 4096 and 1.
  appendFrame(stream, attachFrame::draw, std::string(maxDoorPayload * 2 + 1, 'x'));
  FrameReader door(maxDoorPayload);
  uint8_t kind = 0;
  std::string payload, joined;
  int frames = 0;
  for (std::size_t at = 0; at < stream.size();) {
    // Feeding no more than the room matters, because feedFrames would drop the excess and the
    // joined text would come up short.
    std::size_t take = std::min(frameRoom(door), stream.size() - at);
    // A room of 0 would leave the loop without progress, so the test stops there instead of
    // hanging.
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
  // The explicit length keeps the NUL byte in the header. 0x10 0x00 announces 4096 bytes, over the
  // limit of 256, and only 3 + 256 = 259 bytes are kept.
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
  // Rows also fill in the choices that should lose: the first has a usable shared directory beside
  // the runtime one, and the explicit path is set against both.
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
  // ESC and BEL become '?', while the printable rest of each sequence stays as harmless text. Byte
  // 0x9B is the cent sign in CP437, so it comes out as C2 A2.
  EXPECT_EQ(sysopPrintableText("JOHN\x1b]0;x\x07\x1b[2J\x9b" "1m"),
            "JOHN?]0;x??[2J\xC2\xA2" "1m");
}

TEST(AttachTexts, ADrawingKeepsOnlyWhatThePresenterWrites) {
  struct Case {
    const char* name;
    std::string sent;
    std::string shown;
  };
  // A refused sequence may leave its printable tail: ESC ] loses only the ESC, so "]0;owned" is
  // shown as text. ESC [?1049h passes because the filter checks the form and the final letter, not
  // the number.
  const Case cases[] = {
      {"the presenter's own", "\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[0;5;97;44m\xE2\x96\x91" "A\x1b[3;12H",
       "\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[0;5;97;44m\xE2\x96\x91" "A\x1b[3;12H"},
      {"a title and the clipboard", "a\x1b]0;owned\x07" "b\x1b]52;c;c2VjcmV0\x1b\\c",
       "a]0;ownedb]52;c;c2VjcmV0\\c"},
      {"controls, C1 and a bad character", "\x07\x08\x0e\r\n\xC2\x9B" "5i\xFF\xE2\x96x", "5ix"},
      {"a sequence the presenter never writes", "\x1b[5i\x1b[6n\x1b[?1049h\x1b[1;2r" "ok",
       "\x1b[?1049hok"},
      {"an escape that cuts a sequence short", "\x1b[1\x1b[2J", "\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and one byte at a time: the filter keeps its state.
    DrawFilter whole, split;
    std::string at_once, piece_by_piece;
    filterDrawing(whole, c.sent, at_once);
    // One filter serves all the calls, so a sequence begun by one byte must be completed from what
    // the filter held.
    for (char byte : c.sent) filterDrawing(split, std::string_view(&byte, 1), piece_by_piece);
    EXPECT_EQ(at_once, c.shown);
    EXPECT_EQ(piece_by_piece, c.shown);
  }
}

TEST(AttachTexts, SocketNamesAndTheirNodes) {
  // The filter works on bytes, not characters, so the two bytes of a UTF-8 letter come out as two
  // escapes.
  EXPECT_EQ(visibleName("node1\x1b]0;x\x07\\.sock\xC3\xA9"),
            "node1\\x1B]0;x\\x07\\x5C.sock\\xC3\\xA9");
  // The rows sit on the limits: 255 is the highest node, 0 and leading zeros are refused, and a
  // '-' needs a tag of digits or lowercase letters.
  const std::pair<const char*, int> names[] = {
      {"node1.sock", 1}, {"node255.sock", 255}, {"node12-1001.sock", 12},
      {"node256.sock", 0}, {"node0.sock", 0}, {"node01.sock", 0}, {"node1-.sock", 0},
      {"node1-A.sock", 0}, {"node.sock", 0}, {"node1.socket", 0}, {"xnode1.sock", 0},
  };
  for (const auto& [name, node] : names) EXPECT_EQ(nodeOfSocketName(name), node) << name;
}

TEST(AttachPlace, ADirectoryAnotherUserCouldWriteHoldsNoSocket) {
  struct Case {
    const char* name;
    PlaceFacts facts;
    bool shared;
    bool rootOwnedPrivate;
    std::string problem;
  };
  const unsigned me = 1000;
  // The link row is also no directory, which shows that the link is reported first. Mode 01777 has
  // the sticky bit and still fails, since writing by all is refused before the group's bit is
  // looked at.
  const Case cases[] = {
      {"own, private", {true, false, true, me, 0700}, false, false, ""},
      {"a link", {true, true, false, me, 0777}, false, false, "is a symbolic link"},
      {"a file", {true, false, false, me, 0600}, false, false, "is not a directory"},
      {"another user's", {true, false, true, 1001, 0700}, false, false,
       "belongs to another user (uid 1001)"},
      {"root's, for the door", {true, false, true, 0, 0700}, false, false,
       "belongs to another user (uid 0)"},
      {"root's, for the client", {true, false, true, 0, 0755}, false, true, ""},
      {"group-writable, private", {true, false, true, me, 0770}, false, false,
       "is writable by others"},
      {"shared with the sticky bit", {true, false, true, 0, 01770}, true, false, ""},
      {"shared without it", {true, false, true, 0, 0770}, true, false,
       "is writable by its group without the sticky bit"},
      {"shared, writable by all", {true, false, true, 0, 01777}, true, false,
       "is writable by all"},
      {"shared, another user's", {true, false, true, 1001, 01770}, true, false,
       "belongs to another user (uid 1001)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeProblem(c.facts, c.shared, me, c.rootOwnedPrivate), c.problem) << c.name;
  }
}

}  // namespace
