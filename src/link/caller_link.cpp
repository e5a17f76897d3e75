// SPDX-License-Identifier: MIT
#include "link/caller_link.h"

#include "platform/devices.h"

// Hands the door's line operations to devices.link while linkState.open is set, and otherwise does
// nothing or returns 0 or false. linkOpen sets the flag from the device's answer and linkClose
// clears it, so a second close does not reach the device.
LinkState linkState;

bool linkOpen(int port) {
  linkState.open = devices.link.open(port);
  return linkState.open;
}

void linkSetLine(int32_t rate) {
  if (!linkState.open || rate == 0) return;
  devices.link.setLine(rate);
}

void linkSetFlowControl(bool on) {
  if (linkState.open) devices.link.setFlowControl(on);
}

void linkPurgeInput() {
  if (linkState.open) devices.link.purgeInput();
}

void linkPurgeOutput() {
  if (linkState.open) devices.link.purgeOutput();
}

void linkSend(uint8_t ch) {
  if (linkState.open) devices.link.send(&ch, 1);
}

void linkSendBlock(const uint8_t* bytes, std::size_t count) {
  if (linkState.open && count > 0) devices.link.send(bytes, count);
}

uint8_t linkReceive() {
  // The 0 of a closed link looks like a received zero byte.
  return linkState.open ? devices.link.receive() : 0;
}

bool linkCarrier() { return linkState.open && devices.link.carrier(); }

bool linkInputReady() {
  return linkState.open && devices.link.inputReady();
}

void linkSetDtr(bool raise) {
  if (linkState.open) devices.link.setDtr(raise);
}

void linkClose() {
  if (!linkState.open) return;
  devices.link.close();
  linkState.open = false;
}
