// SPDX-License-Identifier: MIT
#pragma once

// The FOSSIL operations over the caller's link. While no port is open (local
// mode, or before fossilOpen) every operation leaves the link alone.

#include <cstddef>
#include <cstdint>

struct FossilPort {
  unsigned index;  // comPort - 1
  bool open;
};

extern FossilPort fossilPort;

/// The FOSSIL line-settings byte: rate in bits 7-5, parity in 4-3, stop
/// bits - 1 in bit 2, data bits - 5 in bits 1-0.
uint8_t lineSettingsByte(int32_t rate, int dataBits, char parity,
                         int stopBits);

/// Opens the link for |port| (1 = COM1). True when it answered.
bool fossilOpen(int port);
/// Programs the line; does nothing for a rate of 0.
void fossilSetLine(int32_t rate, int dataBits, char parity, int stopBits);
void fossilSetFlowControl(bool on);
void fossilPurgeInput();
void fossilPurgeOutput();
void fossilSend(uint8_t ch);
void fossilSendBlock(const uint8_t* bytes, std::size_t count);
/// Reads one character, waiting for it.
uint8_t fossilReceive();
bool fossilCarrier();
bool fossilInputReady();
void fossilSetDtr(bool raise);
void fossilClose();
