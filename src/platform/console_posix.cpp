// The sysop's terminal: raw keyboard input decoded into PC keys, the local
// screen drawn at flush points, bell, tones and the cursor.

#include "platform/console_posix.h"

#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "terminal/key_decoder.h"
#include "platform/posix.h"
#include "terminal/terminal_presenter.h"

volatile std::sig_atomic_t terminalResized = 0;

namespace {

constexpr int inputFd = 0;
constexpr int outputFd = 1;

struct SysopTerminal {
  bool attached = false;
  bool gone = false;          // the terminal went away (end of input, EIO)
  bool virtualConsole = false;
  struct termios savedMode;
  TerminalPicture picture;
  // Bytes read and not yet decoded, and when the oldest of them arrived.
  uint8_t pending[64];
  std::size_t pendingCount = 0;
  int64_t pendingSinceMs = 0;
  std::deque<uint8_t> keys;   // decoded PC keys, not yet read
};

SysopTerminal terminal;

int64_t monotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool usable() { return terminal.attached && !terminal.gone; }

void writeTerminal(const char* bytes, std::size_t size) {
  while (size > 0 && !terminal.gone) {
    ssize_t written = write(outputFd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      struct pollfd out = {outputFd, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      terminal.gone = true;
    }
  }
}

void writeTerminal(const std::string& bytes) {
  writeTerminal(bytes.data(), bytes.size());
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
  if (!usable()) return;
  if (terminalResized) {
    terminalResized = 0;
    terminal.picture.valid = false;
  }
  std::string out;
  drawScreenChanges(terminal.picture, view, out);
  if (!out.empty()) writeTerminal(out);
}

// Colours, cursor and wrap as the terminal had them, the shell's prompt on
// the line below the door's cursor, then the terminal's own mode.
constexpr char resetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\r\n";

void restore() {
  if (!terminal.attached) return;
  if (!terminal.gone) writeTerminal(resetSequence, sizeof resetSequence - 1);
  tcsetattr(inputFd, TCSADRAIN, &terminal.savedMode);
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

bool isSysopTerminal(const LaunchOptions& options) {
  if (options.linkKind == LinkKind::standardIo) return false;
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
  terminal.attached = true;
  terminal.gone = false;
  terminal.picture.valid = false;
  return true;
}

void restoreTerminalFromSignal() {
  if (!terminal.attached) return;
  ssize_t ignored = write(outputFd, resetSequence, sizeof resetSequence - 1);
  (void)ignored;
  tcsetattr(inputFd, TCSANOW, &terminal.savedMode);
}
