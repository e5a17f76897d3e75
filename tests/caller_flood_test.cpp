// SPDX-License-Identifier: MIT
// A caller who floods the door on a socket pair with what makes no key:
// telnet option toggles while never reading, and, under --charset=utf8,
// bytes that make no UTF-8 key (continuation bytes, lone lead bytes, 0xFF,
// characters CP437 lacks). The door's answers stay one per option, and
// SIGTERM and the sysop's keys from an attached terminal act while the
// flood goes on.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/attach_client.h"
#include "testing/door_process.h"
#include "testing/node_fixture.h"

namespace {

constexpr int runMs = 30000;

const std::string toggleEcho("\xff\xfd\x01\xff\xfe\x01", 6);

std::string repeated(const std::string& unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  return text;
}

// Sends a pattern on the caller's line from a thread of its own, as fast as
// the door takes it, never reading: until |limit| bytes are sent, the line
// ends or the record goes away.
class Flood {
 public:
  Flood(int fd, std::string pattern, long long limit = -1)
      : fd_(fd), pattern_(std::move(pattern)), limit_(limit) {
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  /// Waits until at least |bytes| are sent (the door has read all but what
  /// the line holds). False at the deadline or when the line ended first.
  bool waitForSent(long long bytes, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return sent_ >= bytes || done_;
    }) && sent_ >= bytes;
  }
  /// Waits until the thread has sent its limit or the line ended.
  bool waitForEnd(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done_; });
  }
  long long sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  void run() {
    while (!stop_) {
      long long left = limit_ < 0 ? (long long)pattern_.size() : limit_ - sent();
      if (left <= 0) break;
      pollfd room = {fd_, POLLOUT, 0};
      if (poll(&room, 1, 100) <= 0) continue;
      const std::size_t size =
          std::size_t(left) < pattern_.size() ? std::size_t(left) : pattern_.size();
      const ssize_t n = send(fd_, pattern_.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_ += n;
        changed_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  int fd_;
  std::string pattern_;
  long long limit_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  long long sent_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// The door at its closing pause with the caller on a socket pair.
bool startAtPause(DoorProcess& door, const TempDirectory& node,
                  const std::vector<std::string>& arguments) {
  layOutNode(node.path, NodeSetup{});
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.arguments = arguments;
  launch.link = CallerLink::socket;
  return launchDoor(door, launch) && waitForCaller(door, "Press Any Key", runMs);
}

struct FloodCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string unit;
};

TEST(CallerFlood, SigtermEndsTheDoorWhileTheFloodGoesOn) {
  signal(SIGPIPE, SIG_IGN);
  const std::vector<FloodCase> cases = {
      {"telnet option toggles, never read", {}, toggleEcho},
      {"utf8: continuation bytes", {"--charset=utf8"}, "\x80"},
      {"utf8: lone lead bytes", {"--charset=utf8"}, "\xc3"},
      // IAC IAC on the telnet socket: data bytes of 255.
      {"utf8: 0xFF", {"--charset=utf8"}, "\xff"},
      {"utf8: a character CP437 lacks", {"--charset=utf8"}, "\xe4\xb8\x80"},
  };
  std::vector<std::thread> threads;
  for (const FloodCase& c : cases) {
    threads.emplace_back([&c] {
      TempDirectory node;
      DoorProcess door;
      ASSERT_TRUE(startAtPause(door, node, c.arguments)) << c.name;
      Flood flood(door.callerFd, repeated(c.unit, 65536));
      // Megabytes taken: the door is busy with the flood.
      ASSERT_TRUE(flood.waitForSent(4 << 20, runMs)) << c.name;
      signalDoor(door, SIGTERM);
      ASSERT_TRUE(waitForExit(door, runMs)) << c.name;
      EXPECT_EQ(door.exitCode, 128 + SIGTERM) << c.name;
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// The caller's last minute runs out while bytes that make no key pour in;
// the door's clock runs ten times as fast under faketime.
TEST(CallerFlood, TheTimeLimitEndsTheRunWhileBytesThatMakeNoKeyPourIn) {
  if (access("/usr/bin/faketime", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/faketime is not installed (Debian package faketime)";
  signal(SIGPIPE, SIG_IGN);
  TempDirectory node;
  NodeSetup setup;
  setup.minutesLeft = "1";
  layOutNode(node.path, setup);
  DoorProcess door;
  DoorLaunch launch;
  launch.workDir = node.path;
  launch.link = CallerLink::socket;
  launch.program = "/usr/bin/faketime";
  launch.environment = {asanOptionsWithPreload()};
  launch.arguments = {"-f", "+0 x10", TOLVEN_DOOR, "--charset=utf8"};
  ASSERT_TRUE(launchDoor(door, launch));
  ASSERT_TRUE(waitForCaller(door, "Press Any Key", runMs));
  Flood flood(door.callerFd, std::string(65536, '\x80'));
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_NE(door.callerReceived.find("time's up"), std::string::npos);
}

TEST(CallerFlood, TogglesWhileTheCallerReadsNothingGetOneAnswerForTheLastState) {
  signal(SIGPIPE, SIG_IGN);
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startAtPause(door, node, {}));
  const std::size_t before = door.callerReceived.size();
  // Whole toggles: 16 MB of them.
  const long long floodBytes = 65532LL * 256;
  {
    Flood flood(door.callerFd, repeated(toggleEcho, 65532), floodBytes);
    ASSERT_TRUE(flood.waitForEnd(runMs));
    ASSERT_EQ(flood.sent(), floodBytes);
  }
  // DO of an option the door refuses: its answer comes after every answer
  // to the toggles.
  ASSERT_TRUE(writeCaller(door, std::string("\xff\xfd\x2a", 3)));
  const std::string refused("\xff\xfc\x2a", 3);
  ASSERT_TRUE(waitForCaller(door, refused, runMs));
  const std::string answers = door.callerReceived.substr(before);
  // What the line held when the door had to wait, and no backlog.
  EXPECT_LT(answers.size(), std::size_t(floodBytes / 8));
  const std::size_t end = answers.find(refused);
  ASSERT_GE(end, 3u);
  EXPECT_EQ(answers.substr(end - 3, 3), std::string("\xff\xfc\x01", 3))
      << "the last answer is not the last state, WONT ECHO";

  writeCaller(door, "\r");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
}

TEST(CallerFlood, AnAttachedSysopHangsUpWhileBytesThatMakeNoKeyPourIn) {
  signal(SIGPIPE, SIG_IGN);
  TempDirectory node;
  DoorProcess door;
  ASSERT_TRUE(startAtPause(door, node, {"--charset=utf8"}));
  Flood flood(door.callerFd, std::string(65536, '\x80'));
  ASSERT_TRUE(flood.waitForSent(4 << 20, runMs));
  AttachClient client;
  ASSERT_TRUE(startClient(client, door, {"--attach"}));
  ASSERT_TRUE(waitForClientRow(client, door, 25, "Ctrl-] detaches", runMs))
      << client.row(25);
  typeAtClient(client, "\x1b" "h");
  ASSERT_TRUE(waitForExit(door, runMs));
  EXPECT_EQ(door.exitCode, 0);
  EXPECT_NE(readFile(node.path + "/ACTIVITY.LOG").find("Sysop attached"),
            std::string::npos);
}

}  // namespace
