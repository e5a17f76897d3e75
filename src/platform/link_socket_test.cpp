#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/links.h"
#include "platform/posix.h"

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
};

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
