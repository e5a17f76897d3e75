// SPDX-License-Identifier: MIT
// The caller on a connected stream socket: one inherited from a listener
// (telnet, --socket=FD), one a BBS serves itself and hands over (DOOR32.SYS
// comm type 2), or one the door connects to the BBS's door port with
// (--connect). A BBS's stream is the BBS's telnet session already: it takes
// the telnet commands out of the caller's input and escapes the door's
// 255 bytes itself, so the door sends and takes bytes as they are there.

#include <sys/socket.h>
#include <unistd.h>

#include "platform/devices.h"
#include "platform/launch_options.h"
#include "platform/link_io.h"
#include "platform/links.h"

namespace {

LinkChannel line;
int fd = -1;

// Telnet on this socket, from the options at open.
bool telnet = true;

bool openSocket(int) {
  if (fd >= 0) return true;
  if (launchOptions.linkKind == LinkKind::connect) {
    launchOptions.socketFd = connectToDoorPort();
    launchOptions.bbsStream = true;
  }
  int type = 0;
  socklen_t size = sizeof type;
  int candidate = launchOptions.socketFd;
  if (candidate < 0 ||
      getsockopt(candidate, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
      type != SOCK_STREAM)
    return false;
  fd = candidate;
  telnet = socketSpeaksTelnet();
  openChannel(line, fd, fd, true, telnet);
  // Character mode for a plain telnet client, unless the BBS in front
  // negotiated already.
  if (telnet && !launchOptions.telnetQuiet) {
    telnetOffer(line.telnetInput, line.output);
    channelFlush(line);
  }
  return true;
}

void setLine(int32_t) {}
void setFlowControl(bool) {}

void purgeInput() {
  if (fd < 0) return;
  channelFlush(line);
  channelDiscardInput(line);
}

void purgeOutput() { channelFlush(line); }

void send(const uint8_t* bytes, std::size_t count) {
  channelSend(line, bytes, count);
}

void flush() { channelFlush(line); }

bool inputReady() { return fd >= 0 && channelInputReady(line); }

uint8_t receive() { return fd >= 0 ? channelReceive(line) : 0; }

bool carrier() { return fd >= 0 && channelAlive(line); }

void setDtr(bool raised) {
  if (fd < 0 || raised) return;
  channelFlush(line);
  // Shutting down, not only closing, ends the call even though the BBS
  // holds the same socket.
  shutdown(fd, SHUT_RDWR);
  line.ended = true;
}

void closeSocket() {
  if (fd < 0) return;
  channelFlush(line);
  // Only the door's descriptor goes: a caller sent back to the BBS stays
  // connected through the BBS's own.
  close(fd);
  fd = -1;
  openChannel(line, -1, -1, true, telnet);
}

int pollFd() { return channelPollFd(line); }
// A telnet socket is the caller's own connection; the stream a BBS serves
// goes on to the caller through the BBS, which ends the call itself.
bool dropsCall() { return telnet; }

}  // namespace

const LinkDevice socketLink = {
    openSocket, setLine, setFlowControl, purgeInput, purgeOutput, send,
    flush,      inputReady, receive,     carrier,    setDtr,      closeSocket,
    pollFd,
    dropsCall,
};
