// SPDX-License-Identifier: MIT
#include "link/caller_link.h"

#include "platform/devices.h"

FossilPort fossilPort;

uint8_t lineSettingsByte(int32_t rate, int dataBits, char parity,
                         int stopBits) {
  unsigned rateCode = 0;
  switch (rate) {
    case 300: rateCode = 2; break;
    case 600: rateCode = 3; break;
    case 1200: rateCode = 4; break;
    case 2400: rateCode = 5; break;
    case 4800: rateCode = 6; break;
    case 9600: rateCode = 7; break;
    case 19200: rateCode = 0; break;
    case 38400: rateCode = 1; break;
    case 57600: rateCode = 2; break;
    default: rateCode = 0; break;
  }
  unsigned parityCode = 0;
  if (parity == 'O' || parity == 'o') parityCode = 1;
  else if (parity == 'E' || parity == 'e') parityCode = 3;
  return uint8_t(rateCode << 5 | parityCode << 3 |
                 (unsigned(stopBits - 1) & 1) << 2 |
                 (unsigned(dataBits - 5) & 3));
}

bool fossilOpen(int port) {
  fossilPort.index = unsigned(port - 1);
  fossilPort.open = devices.link.open(port);
  return fossilPort.open;
}

void fossilSetLine(int32_t rate, int, char, int) {
  // The link always runs 8N1; only the rate is programmed.
  if (!fossilPort.open || rate == 0) return;
  devices.link.setLine(rate);
}

void fossilSetFlowControl(bool on) {
  if (fossilPort.open) devices.link.setFlowControl(on);
}

void fossilPurgeInput() {
  if (fossilPort.open) devices.link.purgeInput();
}

void fossilPurgeOutput() {
  if (fossilPort.open) devices.link.purgeOutput();
}

void fossilSend(uint8_t ch) {
  if (fossilPort.open) devices.link.send(&ch, 1);
}

void fossilSendBlock(const uint8_t* bytes, std::size_t count) {
  if (fossilPort.open && count > 0) devices.link.send(bytes, count);
}

uint8_t fossilReceive() {
  return fossilPort.open ? devices.link.receive() : 0;
}

bool fossilCarrier() { return fossilPort.open && devices.link.carrier(); }

bool fossilInputReady() {
  return fossilPort.open && devices.link.inputReady();
}

void fossilSetDtr(bool raise) {
  if (fossilPort.open) devices.link.setDtr(raise);
}

void fossilClose() {
  if (!fossilPort.open) return;
  devices.link.close();
  fossilPort.open = false;
}
