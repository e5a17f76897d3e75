// SPDX-License-Identifier: MIT
#pragma once

// Everything the door shows goes through these operations: to the caller
// through the FOSSIL port (unless in local mode) and to the local screen
// through the ANSI interpreter. Pipe codes ("|07", "|B1") change colours.

#include <cstdint>
#include <string_view>

/// Each byte to the caller (unless local mode), then to the ANSI interpreter.
void sendText(std::string_view text);
/// Each byte except NUL to the caller only.
void sendToCaller(std::string_view text);
void newLine();
void ringBell();

void setForeground(uint8_t color);
void setBackground(uint8_t color);
void setColors(uint8_t foreground, uint8_t background);
uint8_t currentForeground();
uint8_t currentBackground();

/// True when |code| (up to three characters) is a pipe code; applies it.
bool parsePipeCode(std::string_view code);
void printPiped(std::string_view text);
/// printPiped of |text| and CR LF, the whole cut at 255 characters.
void printPipedLine(std::string_view text);

void gotoXY(int column, int row);
void moveToColumn(int column);
void saveCursor();
void restoreCursor();
void clearScreen();
void clearToEndOfLine();

/// Five tones on the local speaker; nothing to the caller.
void errorBeep();
/// Local console only; "|NN" sets the foreground.
void printLocalPiped(std::string_view text);
/// Text straight into screen memory with textAttr; the cursor stays.
void writeVideoText(int column, int row, std::string_view text);
