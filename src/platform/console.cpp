// SPDX-License-Identifier: MIT
// The sysop's terminal: raw keyboard input decoded into PC keys, the local
// screen drawn at flush points, bell, tones and the cursor.
// Tested in tests/sysop_terminal_test.cpp, tests/terminals_test.cpp and
// tests/faults_test.cpp (the terminal put back).

#include "platform/console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/devices.h"
#include "platform/input_wait.h"
#include "platform/launch_options.h"
#include "platform/local_socket.h"
#include "platform/program.h"
#include "platform/signal_flags.h"
#include "platform/signals.h"
#include "platform/sysop_peers.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_presenter.h"

volatile std::sig_atomic_t terminalResized = 0;

namespace {

void (*noteWriter)(std::string_view text) = nullptr;
const SysopPeers* peers = nullptr;

constexpr int inputFd = 0;
constexpr int outputFd = 1;

struct SysopTerminal {
  bool attached = false;
  bool gone = false;          // the terminal went away (end of input, EIO)
  bool virtualConsole = false;
  struct termios savedMode;
  // The terminal is written through a description of its own opened
  // non-blocking, so that a stopped or undrained terminal never holds the
  // door; the descriptor shared with the shell keeps its flags. Without
  // /proc it is a duplicate whose shared flags are put back at the end.
  int writeFd = -1;
  int sharedFlags = -1;
  TerminalPicture picture;
  // Bytes drawn and not yet taken by the terminal. Nothing new is drawn
  // while they wait; once they are taken, the next drawing brings the
  // terminal up to the screen as it is then.
  std::string output;
  std::size_t outputTaken = 0;
  int64_t outputProgressMs = 0;
  // Bytes read and not yet decoded, and when the oldest of them arrived.
  uint8_t pending[64];
  std::size_t pendingCount = 0;
  int64_t pendingSinceMs = 0;
  std::deque<uint8_t> keys;   // decoded PC keys, not yet read
};

SysopTerminal terminal;

// Keys decoded and not yet read; an attached sysop's further keys wait.
constexpr std::size_t maxWaitingKeys = 256;
// Bells and cursor changes beyond this many waiting bytes are dropped.
constexpr std::size_t maxWaitingOutput = 1 << 20;
// At the end, a terminal that takes its bytes slowly gets this long for
// the last drawing; one that is stopped, or a door ended by a signal, none.
constexpr int finalDrainMs = 1000;

bool usable() { return terminal.attached && !terminal.gone; }

bool outputDrained() { return terminal.outputTaken >= terminal.output.size(); }

void writeWaiting() {
  if (!usable() || outputDrained()) return;
  if (!writeWithoutWaiting(terminal.writeFd, false, terminal.output,
                           terminal.outputTaken, terminal.outputProgressMs)) {
    terminal.gone = true;
  }
}

// Queues |size| bytes for the terminal and writes what it takes now.
void writeTerminal(const char* bytes, std::size_t size) {
  if (!usable()) return;
  if (outputDrained()) {
    terminal.output.clear();
    terminal.outputTaken = 0;
  }
  if (terminal.output.size() - terminal.outputTaken + size > maxWaitingOutput) return;
  terminal.output.append(bytes, size);
  writeWaiting();
}

void writeTerminal(const std::string& bytes) {
  writeTerminal(bytes.data(), bytes.size());
}

// The terminal's size, 80 x 25 when it does not say.
void readTerminalSize() {
  struct winsize size = {};
  if (ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    terminal.picture.columns = size.ws_col;
    terminal.picture.rows = size.ws_row;
  } else {
    terminal.picture.columns = 80;
    terminal.picture.rows = 25;
  }
  terminal.picture.valid = false;
}

// Keys of an attached sysop go where the terminal's keys go.
void takeAttachKeys() {
  if (peers == nullptr) return;
  // A sysop who types faster than the door reads waits in the socket.
  uint8_t keys[64];
  std::size_t room = terminal.keys.size() < maxWaitingKeys
                         ? std::min(sizeof keys, maxWaitingKeys - terminal.keys.size())
                         : 0;
  std::size_t count = peers->takeKeys(keys, room);
  for (std::size_t i = 0; i < count; i++) terminal.keys.push_back(keys[i]);
  static bool writing = false;
  std::string text;
  if (noteWriter == nullptr || writing) return;
  writing = true;
  while (peers->takeNote(text)) noteWriter(text);
  writing = false;
}

// Moves what arrived on the keyboard into |pending|.
void readKeyboard() {
  if (terminal.pendingCount == sizeof terminal.pending) return;
  ssize_t count = read(inputFd, terminal.pending + terminal.pendingCount,
                       sizeof terminal.pending - terminal.pendingCount);
  if (count > 0) {
    if (terminal.pendingCount == 0) terminal.pendingSinceMs = monotonicMs();
    terminal.pendingCount += static_cast<std::size_t>(count);
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A hung-up terminal stays readable for ever; the idle wait must not
    // poll it any more (pollFd gives -1 now).
    terminal.gone = true;
  }
}

// Turns the pending bytes into keys as far as they are complete; a started
// sequence waits until the lone-escape time has passed.
void decodePending() {
  while (terminal.pendingCount > 0) {
    bool complete = monotonicMs() - terminal.pendingSinceMs >= loneEscapeMs ||
                    terminal.pendingCount == sizeof terminal.pending;
    DecodedKey key = decodeKey(terminal.pending, terminal.pendingCount, complete);
    if (key.consumed == 0) return;
    for (int i = 0; i < key.count; i++) terminal.keys.push_back(key.keys[i]);
    terminal.pendingCount -= key.consumed;
    std::memmove(terminal.pending, terminal.pending + key.consumed,
                 terminal.pendingCount);
  }
}

bool inputArrives(int timeoutMs) {
  int ready = waitForInput({inputFd}, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) endOnTerminateSignal();
    return false;
  }
  return ready > 0;
}

bool keyWaiting() {
  if (!terminal.keys.empty()) return true;
  takeAttachKeys();
  if (!terminal.keys.empty()) return true;
  if (!usable()) return false;
  if (inputArrives(0)) readKeyboard();
  decodePending();
  return !terminal.keys.empty();
}

uint8_t readKey() {
  bool flushed = false;
  for (;;) {
    if (!terminal.keys.empty()) {
      uint8_t key = terminal.keys.front();
      terminal.keys.pop_front();
      return key;
    }
    // Without a keyboard nothing would ever come; Enter ends a line read.
    if (!usable()) return 13;
    // The sysop sees what the door shows before it waits.
    if (!flushed) {
      flushPoint();
      flushed = true;
    }
    int timeoutMs = -1;
    if (terminal.pendingCount > 0) {
      int64_t waited = monotonicMs() - terminal.pendingSinceMs;
      timeoutMs = waited >= loneEscapeMs ? 0 : static_cast<int>(loneEscapeMs - waited);
    }
    if (inputArrives(timeoutMs)) readKeyboard();
    decodePending();
  }
}

void sleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec remaining;
  remaining.tv_sec = ms / 1000;
  remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    endOnTerminateSignal();
  }
}

void bell() {
  if (usable()) writeTerminal("\a", 1);
}

// A Linux virtual console sounds the tone on the speaker; any other
// terminal rings its bell. Either way the tone lasts its time.
void tone(int hz, int ms) {
  if (usable() && hz > 0) {
    bool sounded = false;
    if (terminal.virtualConsole && ms > 0) {
      unsigned long argument = (static_cast<unsigned long>(ms) << 16) |
                               static_cast<unsigned long>(1193180 / hz);
      sounded = ioctl(outputFd, KDMKTONE, argument) == 0;
    }
    if (!sounded) bell();
  }
  sleepMs(ms);
}

void setCursorVisible(bool visible) {
  if (usable()) writeTerminal(visible ? "\x1b[?25h" : "\x1b[?25l", 6);
}

void present(const ScreenView& view) {
  if (peers != nullptr) peers->present(view);
  if (!usable()) return;
  if (terminalResized) {
    terminalResized = 0;
    readTerminalSize();
  }
  writeWaiting();
  if (!outputDrained()) return;
  std::string out;
  drawScreenChanges(terminal.picture, view, out);
  if (!out.empty()) writeTerminal(out);
}

bool signalArrived() { return hangUpSignal != 0 || terminateSignal != 0; }

// The last drawing, given a little time unless the terminal is stopped or
// a signal asks the door to end now.
void drainAtEnd() {
  int64_t deadline = monotonicMs() + finalDrainMs;
  while (usable() && !outputDrained() && !signalArrived()) {
    int64_t left = deadline - monotonicMs();
    if (left <= 0) return;
    struct pollfd out = {terminal.writeFd, POLLOUT, 0};
    if (poll(&out, 1, static_cast<int>(left)) <= 0) return;
    int64_t before = terminal.outputProgressMs;
    writeWaiting();
    if (terminal.outputProgressMs == before) return;
  }
}

// Colours, cursor and wrap as the terminal had them, the shell's prompt on
// the line below the door's cursor, then the terminal's own mode.
constexpr char resetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\r\n";

void restore() {
  if (peers != nullptr) peers->close(programEndCode);
  if (!terminal.attached) return;
  drainAtEnd();
  if (!terminal.gone) writeTerminal(resetSequence, sizeof resetSequence - 1);
  // TCSANOW: a stopped terminal would never let TCSADRAIN return. What was
  // written is already in the terminal's queue, processed as it was.
  tcsetattr(inputFd, TCSANOW, &terminal.savedMode);
  if (terminal.sharedFlags >= 0) fcntl(terminal.writeFd, F_SETFL, terminal.sharedFlags);
  close(terminal.writeFd);
  terminal.writeFd = -1;
  terminal.attached = false;
}

int pollFd() { return usable() ? inputFd : -1; }

bool sameDevice(const struct stat& a, const struct stat& b) {
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// True when |path| is the terminal on standard input or output.
bool isStandardTerminal(const char* path, const struct stat& in,
                        const struct stat& out) {
  struct stat device;
  if (stat(path, &device) != 0) return false;
  return sameDevice(device, in) || sameDevice(device, out);
}

}  // namespace

const ConsoleDevice posixConsole = {
    keyWaiting, readKey, tone, bell, setCursorVisible, present, restore,
    pollFd,
};

void installSysopPeers(const SysopPeers* installed) { peers = installed; }

const SysopPeers* sysopPeers() { return peers; }

bool consoleTakesPeers() {
  return devices.console.present == posixConsole.present && !usable();
}

void setSysopNoteWriter(void (*writer)(std::string_view text)) {
  noteWriter = writer;
}

bool isSysopTerminal(const LaunchOptions& options) {
  if (options.linkKind == LinkKind::standardIo) return false;
  // A door that connects to its BBS runs as the BBS's child, on whatever
  // the BBS gave it: ENiGMA½ runs socket doors on a pty it never reads.
  if (options.linkKind == LinkKind::connect) return false;
  if (!isatty(inputFd) || !isatty(outputFd)) return false;
  struct stat in;
  struct stat out;
  if (fstat(inputFd, &in) != 0 || fstat(outputFd, &out) != 0) return false;
  switch (options.linkKind) {
    case LinkKind::serialDevice:
      return !isStandardTerminal(options.serialDevice.c_str(), in, out);
    case LinkKind::serialPort:
      // The drop file names the port only later; a BBS on a modem line may
      // have started the door on any of the ports it could name.
      for (int index = 0; index < 255; index++) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/ttyS%d", index);
        if (isStandardTerminal(path, in, out)) return false;
      }
      return true;
    default:
      return true;
  }
}

bool attachSysopTerminal() {
  struct termios mode;
  if (tcgetattr(inputFd, &mode) != 0) return false;
  terminal.savedMode = mode;
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(inputFd, TCSADRAIN, &mode) != 0) return false;
  int keyboardType = 0;
  terminal.virtualConsole = ioctl(outputFd, KDGKBTYPE, &keyboardType) == 0;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", outputFd);
  terminal.writeFd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  terminal.sharedFlags = -1;
  if (terminal.writeFd < 0) {
    terminal.writeFd = fcntl(outputFd, F_DUPFD_CLOEXEC, 3);
    terminal.sharedFlags = terminal.writeFd < 0 ? -1 : fcntl(terminal.writeFd, F_GETFL);
    if (terminal.sharedFlags < 0 ||
        fcntl(terminal.writeFd, F_SETFL, terminal.sharedFlags | O_NONBLOCK) != 0) {
      if (terminal.writeFd >= 0) close(terminal.writeFd);
      tcsetattr(inputFd, TCSANOW, &terminal.savedMode);
      return false;
    }
  }
  terminal.attached = true;
  terminal.gone = false;
  terminal.output.clear();
  terminal.outputTaken = 0;
  readTerminalSize();
  return true;
}

void releaseSysopTerminal() {
  if (!terminal.attached) return;
  tcsetattr(inputFd, TCSANOW, &terminal.savedMode);
  if (terminal.sharedFlags >= 0) fcntl(terminal.writeFd, F_SETFL, terminal.sharedFlags);
  close(terminal.writeFd);
  terminal.writeFd = -1;
  terminal.attached = false;
  terminal.output.clear();
  terminal.outputTaken = 0;
}

void restoreTerminalFromSignal() {
  if (!terminal.attached) return;
  ssize_t ignored = write(terminal.writeFd, resetSequence, sizeof resetSequence - 1);
  (void)ignored;
  if (terminal.sharedFlags >= 0) fcntl(terminal.writeFd, F_SETFL, terminal.sharedFlags);
  tcsetattr(inputFd, TCSANOW, &terminal.savedMode);
}
