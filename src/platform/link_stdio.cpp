// SPDX-License-Identifier: MIT
// The caller on standard input and output, as a BBS runs a native door: a
// pty the BBS pumps, a pair of pipes, or a socket.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/link_io.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

LinkChannel line;
bool opened = false;
// The descriptors the link reads and writes: its own descriptions of
// standard input and output where they can be had, so that O_NONBLOCK
// never reaches the BBS's; otherwise 0 and 1 with their flags kept to put
// back at the end.
int inFd = -1;
int outFd = -1;
int savedInFlags = -1;
int savedOutFlags = -1;
bool rawTerminal = false;
termios savedTerminal;
// Standard input is a serial device with modem lines (a modem line that
// mgetty handed over): DCD is the carrier and lowering DTR drops the call.
bool modemLines = false;
// Standard input and output are a socket, which a shutdown ends.
bool onSocket = false;

int takeDescriptor(int fd, int accessMode, int& savedFlags) {
  int own = reopenNonBlocking(fd, accessMode);
  if (own >= 0) return own;
  savedFlags = fcntl(fd, F_GETFL);
  if (savedFlags >= 0) fcntl(fd, F_SETFL, savedFlags | O_NONBLOCK);
  return fd;
}

void releaseDescriptor(int fd, int standardFd, int& savedFlags) {
  if (fd < 0) return;
  if (fd != standardFd) close(fd);
  else if (savedFlags >= 0) fcntl(fd, F_SETFL, savedFlags);
  savedFlags = -1;
}

bool isSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool openStdio(int) {
  if (opened) return true;
  if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) return false;
  bool socket = isSocket(0) && isSocket(1);
  if (socket) {
    // recv and send take MSG_DONTWAIT; the descriptors stay untouched.
    inFd = 0;
    outFd = 1;
  } else {
    inFd = takeDescriptor(0, O_RDONLY, savedInFlags);
    outFd = takeDescriptor(1, O_WRONLY, savedOutFlags);
  }
  if (isatty(0) && tcgetattr(0, &savedTerminal) == 0) {
    termios raw = savedTerminal;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawTerminal = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  int status = 0;
  modemLines =
      !socket && isatty(0) && modemLineRequest(0, TIOCMGET, &status) == 0;
  onSocket = socket;
  openChannel(line, inFd, outFd, socket, false);
  opened = true;
  return true;
}

void restoreTerminal() {
  if (rawTerminal) tcsetattr(0, TCSANOW, &savedTerminal);
  rawTerminal = false;
}

// Gives back everything the link holds on standard input and output.
void release() {
  channelFlush(line);
  restoreTerminal();
  releaseDescriptor(inFd, 0, savedInFlags);
  releaseDescriptor(outFd, 1, savedOutFlags);
  inFd = outFd = -1;
  openChannel(line, -1, -1, false, false);
  line.ended = true;
}

void setLine(int32_t) {}
void setFlowControl(bool) {}

void purgeInput() {
  if (!opened) return;
  channelFlush(line);
  if (rawTerminal) tcflush(0, TCIFLUSH);
  channelDiscardInput(line);
}

void purgeOutput() { channelFlush(line); }

void send(const uint8_t* bytes, std::size_t count) {
  channelSend(line, bytes, count);
}

void flush() { channelFlush(line); }

bool inputReady() { return channelInputReady(line); }

uint8_t receive() { return channelReceive(line); }

bool carrier() {
  if (!opened) return false;
  if (modemLines && inFd >= 0) {
    if (hangUpSignal != 0 || line.writeFailed || line.ended) return false;
    int status = 0;
    if (modemLineRequest(0, TIOCMGET, &status) != 0) return true;
    return (status & TIOCM_CAR) != 0;
  }
  return channelAlive(line);
}

bool sameFile(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void setDtr(bool raised) {
  if (!opened || inFd < 0) return;
  if (modemLines) {
    // The BBS holds the line open too; only DTR on the device itself makes
    // the modem hang up. The descriptors stay until the door ends, after
    // the hang-up has held DTR low long enough.
    channelFlush(line);
    int bits = TIOCM_DTR;
    modemLineRequest(0, raised ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  if (raised) return;
  if (onSocket) {
    channelFlush(line);
    shutdown(0, SHUT_RDWR);
  }
  // Dropping the line: the BBS sees its end only once no descriptor of the
  // door refers to it any more, standard error included when it is the same
  // file. /dev/null takes their place for whatever writes there later.
  bool errorToo = sameFile(1, 2);
  release();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 0);
  dup2(null, 1);
  if (errorToo) dup2(null, 2);
  close(null);
}

void closeStdio() {
  if (!opened) return;
  release();
  opened = false;
  modemLines = onSocket = false;
}

int pollFd() { return channelPollFd(line); }
bool dropsCall() { return modemLines || onSocket; }

}  // namespace

const LinkDevice stdioLink = {
    openStdio, setLine, setFlowControl, purgeInput, purgeOutput, send,
    flush,     inputReady, receive,     carrier,    setDtr,      closeStdio,
    pollFd,
    dropsCall,
};
