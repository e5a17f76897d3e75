// SPDX-License-Identifier: MIT
#pragma once

// The door's operations on the caller's line, whatever link carries it (a
// serial device, standard input and output, a socket). While the link is
// not open (local mode, or before linkOpen) every operation leaves it
// alone.

#include <cstddef>
#include <cstdint>

struct LinkState {
  bool open;
};

extern LinkState linkState;

/// Opens the link for |port| (1 = COM1). True when it answered.
bool linkOpen(int port);
/// Programs the line's rate (always 8N1); does nothing for a rate of 0.
void linkSetLine(int32_t rate);
void linkSetFlowControl(bool on);
void linkPurgeInput();
void linkPurgeOutput();
void linkSend(uint8_t ch);
void linkSendBlock(const uint8_t* bytes, std::size_t count);
/// Reads one character, waiting for it.
uint8_t linkReceive();
bool linkCarrier();
bool linkInputReady();
void linkSetDtr(bool raise);
void linkClose();
