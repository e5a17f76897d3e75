// SPDX-License-Identifier: MIT
// The caller on a serial device: a modem line, or a pty standing in for one.

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/link_io.h"
#include "platform/links.h"
#include "platform/signal_flags.h"

namespace {

LinkChannel line;
int fd = -1;
// The device reports its modem lines (DCD, DTR); a pty has none.
bool modemLines = false;

speed_t speedFor(int32_t rate) {
  switch (rate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

void changeTermios(void (*change)(termios&)) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return;
  change(tio);
  tcsetattr(fd, TCSANOW, &tio);
}

// A line DOOR32.SYS handed over as a descriptor: the BBS shares its open
// file, so it is used as it is, never reopened, its rate is the BBS's, and
// its flags and mode are put back at the end.
bool adopted = false;
int adoptedFlags = -1;
termios adoptedMode;

// Gives the line back: the door's own descriptor closed, a handed-over one
// left open with its flags and mode as they were.
void releaseLine() {
  if (fd < 0) return;
  if (adopted) {
    tcsetattr(fd, TCSANOW, &adoptedMode);
    if (adoptedFlags >= 0) fcntl(fd, F_SETFL, adoptedFlags);
  } else {
    close(fd);
  }
  fd = -1;
  adopted = false;
}

// The descriptor of the line: the one handed over, made non-blocking, or
// the device of |comPort| opened.
bool takeLine(int comPort) {
  adopted = launchOptions.serialFd >= 0;
  if (!adopted) {
    std::string path = serialDevicePath(comPort);
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  }
  const int handed = launchOptions.serialFd;
  if (tcgetattr(handed, &adoptedMode) != 0) return false;
  adoptedFlags = fcntl(handed, F_GETFL);
  if (adoptedFlags < 0 || fcntl(handed, F_SETFL, adoptedFlags | O_NONBLOCK) != 0)
    return false;
  fd = handed;
  return true;
}

bool openSerial(int comPort) {
  if (!takeLine(comPort)) return false;
  termios tio;
  if (tcgetattr(fd, &tio) != 0) {
    // Not a terminal device: nothing a caller can be on.
    releaseLine();
    return false;
  }
  int status = 0;
  modemLines = modemLineRequest(fd, TIOCMGET, &status) == 0;
  cfmakeraw(&tio);
  tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | HUPCL);
  tio.c_cflag |= CS8 | CREAD;
  // Without modem lines there is no DCD to follow.
  if (modemLines) tio.c_cflag &= ~tcflag_t(CLOCAL);
  else tio.c_cflag |= CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  openChannel(line, fd, fd, false, false);
  return true;
}

void setLine(int32_t rate) {
  if (fd < 0 || adopted) return;
  speed_t speed = speedFor(rate);
  // A rate termios has no constant for leaves the device's rate alone.
  if (speed == B0) return;
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tcsetattr(fd, TCSANOW, &tio);
}

void setFlowControl(bool on) {
  if (fd < 0) return;
  channelFlush(line);
  if (on) changeTermios([](termios& tio) { tio.c_cflag |= CRTSCTS; });
  else changeTermios([](termios& tio) { tio.c_cflag &= ~tcflag_t(CRTSCTS); });
}

void purgeInput() {
  if (fd < 0) return;
  channelFlush(line);
  tcflush(fd, TCIFLUSH);
  channelDiscardInput(line);
}

void purgeOutput() {
  if (fd < 0) return;
  channelFlush(line);
  tcflush(fd, TCOFLUSH);
}

void send(const uint8_t* bytes, std::size_t count) {
  channelSend(line, bytes, count);
}

void flush() { channelFlush(line); }

bool inputReady() { return fd >= 0 && channelInputReady(line); }

uint8_t receive() { return fd >= 0 ? channelReceive(line) : 0; }

bool carrier() {
  if (fd < 0) return false;
  if (modemLines) {
    if (hangUpSignal != 0 || line.writeFailed || line.ended) return false;
    int status = 0;
    if (modemLineRequest(fd, TIOCMGET, &status) != 0) return true;
    return (status & TIOCM_CAR) != 0;
  }
  // Without modem lines the carrier is there until the line hangs up
  // (a pty whose other side closed reads as ended or EIO).
  return channelAlive(line);
}

void setDtr(bool raised) {
  if (fd < 0) return;
  channelFlush(line);
  int bits = TIOCM_DTR;
  // A device without modem lines refuses; there is nothing to drop then.
  modemLineRequest(fd, raised ? TIOCMBIS : TIOCMBIC, &bits);
}

void closeSerial() {
  if (fd < 0) return;
  channelFlush(line);
  releaseLine();
  openChannel(line, -1, -1, false, false);
}

int pollFd() { return channelPollFd(line); }
bool dropsCall() { return fd >= 0 && modemLines; }

}  // namespace

std::string serialDevicePath(int comPort) {
  if (launchOptions.linkKind == LinkKind::serialDevice)
    return launchOptions.serialDevice;
  return "/dev/ttyS" + std::to_string(comPort - 1);
}

const LinkDevice serialLink = {
    openSerial, setLine, setFlowControl, purgeInput, purgeOutput, send,
    flush,      inputReady, receive,     carrier,    setDtr,      closeSerial,
    pollFd,
    dropsCall,
};
