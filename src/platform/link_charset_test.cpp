// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

// The caller's character set over a real telnet socket link: the caller's
// end of a socket pair is the test's.
class CharsetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    hangUpSignal = 0;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::socket;
    launchOptions.socketFd = pair[1];
    // The charset filter alone: no telnet offers ahead of what it sends.
    launchOptions.telnetQuiet = true;
  }
  void TearDown() override {
    if (link.close) link.close();
    link = {};
    if (caller >= 0) close(caller);
    caller = -1;
  }

  bool open(CallerCharset charset) {
    launchOptions.charset = charset;
    link = withCallerCharset(socketLink);
    return link.open(1);
  }
  void send(const std::string& text) {
    link.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    link.flush();
  }
  // What the caller can read now, without waiting.
  std::string available() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(caller, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      got.append(buffer, std::size_t(n));
    return got;
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(caller, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string receiveAll() {
    std::string got;
    while (link.inputReady()) got.push_back(char(link.receive()));
    return got;
  }

  LinkDevice link = {};
  int pair[2] = {-1, -1};
  int& caller = pair[0];
};

TEST_F(CharsetLinkTest, Utf8GlyphsOutAndWholeCharactersIn) {
  ASSERT_TRUE(open(CallerCharset::utf8));
  send("\x1b[1;36m\xC9\xCD\xFF|07\r\n");
  EXPECT_EQ(available(), "\x1b[1;36m╔═\u00a0|07\r\n");
  // A character the line cuts is no key until its last byte arrives.
  type("a\xE2\x96");
  EXPECT_EQ(receiveAll(), "a");
  type("\x88\xC3");
  EXPECT_EQ(receiveAll(), "\xDB");
  // The caller hangs up in the middle of a character: no key, no carrier.
  close(caller);
  caller = -1;
  EXPECT_EQ(receiveAll(), "");
  EXPECT_FALSE(link.carrier());
}

TEST_F(CharsetLinkTest, BytesThatMakeNoKeyAreTakenAFewKilobytesAtATime) {
  const struct {
    const char* name;
    std::string unit;
  } floods[] = {
      {"continuation bytes", "\x80"},
      {"lone lead bytes", "\xc3"},
      {"0xFF", "\xff"},
      {"a character CP437 lacks", "\xe4\xb8\x80"},
  };
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(open(CallerCharset::utf8));
    std::string bytes;
    while (bytes.size() < 60000) bytes += flood.unit;
    type(bytes + "k");
    // Each look gives up without a key, and the door goes back to its key
    // wait; the key after the flood still comes, whole.
    EXPECT_FALSE(link.inputReady());
    int looks = 1;
    while (!link.inputReady() && looks < 1000) ++looks;
    EXPECT_GT(looks, 1);
    EXPECT_EQ(receiveAll(), "k");
  }
}

TEST_F(CharsetLinkTest, AutoTakesTheCharsetTheTerminalAnswersWith) {
  const struct {
    const char* name;
    std::string answer;  // typed after the caller saw the whole probe
    std::string box;     // what the caller then gets for CP437 201
  } cases[] = {
      {"utf8", "\x1b[12;2R", "╔"},
      {"8-bit", "\x1b[12;3R", "\xC9"},
      {"keys before the answer", "zz\x1b[12;2R", "╔"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::thread terminal([&] {
      std::string seen;
      while (seen.find("\x1b[u") == std::string::npos) {
        pollfd fd = {caller, POLLIN, 0};
        if (poll(&fd, 1, 5000) != 1) return;
        seen += available();
      }
      EXPECT_EQ(seen, charsetProbe());
      type(c.answer + "k");
    });
    EXPECT_TRUE(open(CallerCharset::automatic));
    terminal.join();
    send("\xC9");
    EXPECT_EQ(available(), c.box);
    // The answer is no key; what follows it is.
    if (!link.inputReady()) {
      pollfd fd = {pair[1], POLLIN, 0};
      poll(&fd, 1, 5000);
    }
    EXPECT_EQ(receiveAll(), "k");
  }
}

TEST_F(CharsetLinkTest, UnknownCharsetOpensNoLine) {
  launchOptions.charsetKnown = false;
  EXPECT_FALSE(open(CallerCharset::cp437));
  EXPECT_EQ(available(), "");
}

}  // namespace
