// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/fake_platform.h"
#include "platform/launch_options.h"
#include "platform/link_io.h"
#include "platform/links.h"
#include "platform/program.h"
#include "platform/signal_flags.h"

namespace {

// The caller's end of a socket pair; the door's end is handed to the link
// as the inherited descriptor.
class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    hangUpSignal = 0;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    launchOptions = LaunchOptions{};
    launchOptions.linkKind = LinkKind::socket;
    launchOptions.socketFd = pair[1];
    ASSERT_TRUE(socketLink.open(1));
    offers = available();
  }
  void TearDown() override {
    socketLink.close();
    if (caller >= 0) close(caller);
  }

  void send(const std::string& text) {
    socketLink.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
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
    while (socketLink.inputReady()) got.push_back(char(socketLink.receive()));
    return got;
  }

  int pair[2] = {-1, -1};
  int& caller = pair[0];
  /// What the door sent at open.
  std::string offers;
};

TEST_F(SocketLinkTest, OpenOffersCharacterModeUnlessTheBbsNegotiated) {
  EXPECT_EQ(offers, std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03"
                                "\xff\xfb\x00\xff\xfd\x00",
                                15));
  // The client agrees and asks for what the door does not do.
  type(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x1fk", 13));
  EXPECT_EQ(receiveAll(), "k");
  EXPECT_EQ(available(), "\xff\xfe\x1f");

  socketLink.close();
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  launchOptions.socketFd = pair[1];
  launchOptions.telnetQuiet = true;
  ASSERT_TRUE(socketLink.open(1));
  type(std::string("\xff\xfb\x1fk", 4));
  EXPECT_EQ(receiveAll(), "k");
  EXPECT_EQ(available(), "");
}

TEST_F(SocketLinkTest, OutputWaitsForAFlushPointAndDoubles255) {
  EXPECT_EQ(socketLink.pollFd(), pair[1]);
  send("Hi\xff!");
  EXPECT_EQ(available(), "");
  socketLink.flush();
  EXPECT_EQ(available(), "Hi\xff\xff!");
  // A read is a flush point too.
  send("ask");
  type("y");
  EXPECT_EQ(socketLink.receive(), 'y');
  EXPECT_EQ(available(), "ask");
}

TEST_F(SocketLinkTest, LargeOutputArrivesWholeAndInOrderThroughAFullSocket) {
  // More than the socket holds, sent byte by byte and in runs.
  std::string expected;
  for (int i = 0; i < 3000000; ++i) expected.push_back(char('a' + i % 23));
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    while (got.size() < expected.size()) {
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
  });
  for (std::size_t at = 0; at < expected.size();) {
    std::size_t run = at % 7 == 0 ? 1 : 40000;
    run = std::min(run, expected.size() - at);
    send(expected.substr(at, run));
    at += run;
  }
  socketLink.flush();
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(SocketLinkTest, InputLosesTelnetCommandsAndTheLfOfCrLf) {
  type("\xff\xfd\x01");  // DO ECHO alone: nothing to read
  EXPECT_FALSE(socketLink.inputReady());
  type(std::string("a\r\0b\xff\xff\xff\xfa\x18\x00VT\xff\xf0\r\n", 16));
  EXPECT_EQ(receiveAll(), "a\rb\xff\r");
  // Nothing goes back to the caller for the negotiations.
  socketLink.flush();
  EXPECT_EQ(available(), "");
}

TEST_F(SocketLinkTest, CarrierLastsUntilThePeerClosesAndTypedKeysAreTaken) {
  EXPECT_TRUE(socketLink.carrier());
  type("k");
  close(caller);
  caller = -1;
  EXPECT_TRUE(socketLink.carrier());
  EXPECT_TRUE(socketLink.inputReady());
  EXPECT_EQ(socketLink.receive(), 'k');
  EXPECT_FALSE(socketLink.carrier());
  EXPECT_FALSE(socketLink.inputReady());
  EXPECT_EQ(socketLink.pollFd(), -1);
  // Output to a gone caller is dropped quietly, without SIGPIPE.
  send("bye");
  socketLink.flush();
  EXPECT_FALSE(socketLink.carrier());
}

TEST_F(SocketLinkTest, WriteToAGoneCallerIsCarrierLoss) {
  shutdown(caller, SHUT_RD);
  send("text");
  socketLink.flush();
  EXPECT_FALSE(socketLink.carrier());
}

TEST_F(SocketLinkTest, HangUpSignalIsCarrierLoss) {
  hangUpSignal = 1;
  EXPECT_FALSE(socketLink.carrier());
  hangUpSignal = 0;
}

TEST_F(SocketLinkTest, LoweringDtrEndsTheCallEvenWithTheBbsHoldingTheSocket) {
  int bbsCopy = dup(pair[1]);
  send("last words");
  socketLink.setDtr(false);
  EXPECT_FALSE(socketLink.carrier());
  char buffer[64];
  ssize_t n = read(caller, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, std::size_t(n > 0 ? n : 0)), "last words");
  EXPECT_EQ(read(caller, buffer, sizeof buffer), 0);
  close(bbsCopy);
}

TEST_F(SocketLinkTest, ClosingLeavesTheCallToTheBbs) {
  int bbsCopy = dup(pair[1]);
  send("door ends");
  socketLink.close();
  EXPECT_EQ(available(), "door ends");
  ASSERT_EQ(write(bbsCopy, "bbs", 3), 3);
  EXPECT_EQ(available(), "bbs");
  close(bbsCopy);
}

TEST_F(SocketLinkTest, PurgeDropsTypedAheadInput) {
  type("typed ahead");
  socketLink.purgeInput();
  EXPECT_FALSE(socketLink.inputReady());
  type("n");
  EXPECT_EQ(receiveAll(), "n");
}

// A caller who stops reading. The fake clock moves only where the output
// wait's hook moves it, so a minute passes in a few real passes.
class StalledSocketLinkTest : public SocketLinkTest {
 protected:
  void SetUp() override {
    installFakePlatform();
    SocketLinkTest::SetUp();
    const int small = 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    passes = 0;
  }
  void TearDown() override {
    setOutputWaitHook(nullptr);
    SocketLinkTest::TearDown();
  }
  // More than the line holds.
  void sendMegabyte() { send(std::string(1 << 20, 'x')); }
  void sendOutput(std::size_t count) { send(std::string(count, 'x')); }

  static inline int passes = 0;
  static inline int callerFd = -1;
};

TEST_F(StalledSocketLinkTest, ALineThatTakesNothingForAMinuteIsCarrierLoss) {
  callerFd = caller;
  setOutputWaitHook([] {
    ++passes;
    fake.clock.nowMs += 5000;
    // The caller types while the door waits to send: the link keeps what
    // its buffer holds and drops the rest, so the caller is never held.
    if (passes <= 2) {
      const std::string keys(sizeof(LinkChannel::input), passes == 1 ? 'a' : 'b');
      EXPECT_EQ(write(callerFd, keys.data(), keys.size()),
                ssize_t(keys.size()));
    }
  });
  sendMegabyte();
  socketLink.flush();
  // Passes 1-12 reach 60 s; the 13th would be one too many.
  EXPECT_EQ(passes, 12);
  EXPECT_FALSE(socketLink.carrier());
  EXPECT_EQ(receiveAll(), std::string(sizeof(LinkChannel::input), 'a'));
  char rest[16];
  EXPECT_EQ(recv(pair[1], rest, sizeof rest, MSG_DONTWAIT), -1)
      << "the caller's input was not all taken";
  // What is sent after that is dropped without a wait.
  const int before = passes;
  sendMegabyte();
  socketLink.flush();
  EXPECT_EQ(passes, before);
}

TEST_F(StalledSocketLinkTest, AReaderWhoKeepsUpHoweverSlowlyKeepsTheCarrier) {
  callerFd = caller;
  setOutputWaitHook([] {
    ++passes;
    fake.clock.nowMs += 50000;
    char buffer[65536];
    (void)!read(callerFd, buffer, sizeof buffer);
  });
  sendOutput(128 * 1024);
  socketLink.flush();
  EXPECT_GT(passes, 2);
  EXPECT_TRUE(socketLink.carrier());
}

TEST_F(StalledSocketLinkTest, TogglesWhileOutputWaitsLeaveOneAnswerForTheLastState) {
  callerFd = caller;
  static std::string received;
  received.clear();
  setOutputWaitHook([] {
    ++passes;
    fake.clock.nowMs += 1000;
    if (passes <= 3) {
      // Echo on, off, on, off ... ending off, and not a byte read.
      std::string toggles;
      while (toggles.size() + 6 <= sizeof(LinkChannel::input))
        toggles += std::string("\xff\xfd\x01\xff\xfe\x01", 6);
      EXPECT_EQ(write(callerFd, toggles.data(), toggles.size()),
                ssize_t(toggles.size()));
      return;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = recv(callerFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received.append(buffer, std::size_t(n));
  });
  sendOutput(128 * 1024);
  socketLink.flush();
  received += available();
  // An answer that came after the last flush began waits for the next one,
  // or for the next look for input.
  EXPECT_FALSE(socketLink.inputReady());
  received += available();
  std::string answers;
  for (char c : received) {
    if (c != 'x') answers.push_back(c);
  }
  ASSERT_EQ(answers.size(), 3u) << "answers beyond the last state";
  EXPECT_EQ(answers, std::string("\xff\xfc\x01", 3));
  EXPECT_EQ(received.size(), std::size_t(128 * 1024) + 3);
}

TEST_F(StalledSocketLinkTest, AnEndFromTheWaitDoesNotWaitAgain) {
  // The door's hang-up from inside the wait: its last words, the line
  // dropped and closed, all without another wait.
  setOutputWaitHook([] {
    ++passes;
    if (passes > 1) std::exit(3);
    socketLink.send(reinterpret_cast<const uint8_t*>("ATH0\r"), 5);
    socketLink.flush();
    socketLink.setDtr(false);
    socketLink.close();
    std::exit(passes == 1 ? 7 : 3);
  });
  EXPECT_EXIT(
      {
        sendMegabyte();
        socketLink.flush();
        std::exit(4);
      },
      testing::ExitedWithCode(7), "");
}

TEST(SocketLink, OpenRefusesWhatIsNoConnectedStreamSocket) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  launchOptions = LaunchOptions{};
  launchOptions.linkKind = LinkKind::socket;
  for (int fd : {-1, fds[0], 999}) {
    launchOptions.socketFd = fd;
    EXPECT_FALSE(socketLink.open(1)) << fd;
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
