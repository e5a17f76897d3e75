// SPDX-License-Identifier: MIT
#pragma once

// Small functions on bounded texts, numbers and clock readings shared by the
// door framework and the verifier. None keeps state; every text result is cut
// at 255 characters.

#include <cstdint>
#include <string_view>

#include "support/bounded_text.h"

/// The value in decimal: a leading "-" when negative, no blanks, no zeros in
/// front ("0" for zero).
Text intToStr(int32_t value);

/// Reads |text| as a number: leading blanks skipped, an optional sign, then
/// decimal digits or "$" and hexadecimal digits, up to the end of the text.
/// Anything else, or a value outside 32 bits, gives 0.
int32_t strToInt(std::string_view text);

/// |count| copies of |c|.
Text repeatChar(char c, int count);

/// The letters a-z turned into A-Z; every other character unchanged. An
/// ordinary text: its first 255 characters.
Text upperCase(std::string_view text);
/// The same for a path, which keeps its length (up to PathText's 4096).
PathText upperCasePath(std::string_view path);

/// True when every character is a decimal digit (the empty text included).
bool isAllDigits(std::string_view text);

/// |text| without blanks (code 32 only) at its start and end.
Text trimBlanks(std::string_view text);

/// The trimmed text up to its first blank.
Text firstWord(std::string_view text);

/// |text| without its pipe codes: "|", any character, a decimal digit.
Text stripPipeCodes(std::string_view text);

/// Three times the number of positions where a pipe code begins, counted
/// without deleting (overlapping codes count twice), kept in 8 bits.
uint8_t pipeCodeLength(std::string_view text);

/// |text| cut or padded with blanks to |width| visible characters.
Text padToWidth(std::string_view text, int width);

/// |text| with blanks in front that centre it in a window whose right edge
/// is column |windowRight| counted from 0 (79 for the 80-column screen).
Text centerText(std::string_view text, int windowRight = 79);

/// Hides and shows the local cursor.
void hideCursor();
void showCursor();

struct ElapsedTime {
  int16_t hours;
  int16_t minutes;
  int16_t seconds;
};

/// The time from the earlier clock reading to the later one; a later hour
/// smaller than the earlier one counts as the next day.
ElapsedTime elapsedTime(int32_t laterHour, int32_t laterMinute,
                        int32_t laterSecond, int32_t earlierHour,
                        int32_t earlierMinute, int32_t earlierSecond);
