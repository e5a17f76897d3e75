// SPDX-License-Identifier: MIT
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(IntToStr, WritesSignAndNoPadding) {
  EXPECT_EQ(intToStr(0), "0");
  EXPECT_EQ(intToStr(42), "42");
  EXPECT_EQ(intToStr(-7), "-7");
  EXPECT_EQ(intToStr(INT32_MIN), "-2147483648");
}

TEST(StrToInt, ReadsWholeTextOrGivesZero) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"123", 123},
      {"   42", 42},          // leading blanks skipped
      {"42 ", 0},             // a trailing blank spoils it
      {"\t42", 0},            // only code 32 is a blank
      {"+17", 17},
      {"-17", -17},
      {"-", 0},
      {"+", 0},
      {"", 0},
      {"   ", 0},
      {"12a", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"00000000012", 12},    // leading zeros do not count against the range
      {"99999999999", 0},
      {"$1f", 31},
      {"$1F", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$000000001", 1},
      {"$100000000", 0},      // more than 32 bits
      {"$", 0},
      {"$1g", 0},
      {"$ 1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(RepeatChar, GivesCountCopiesCutAt255) {
  EXPECT_EQ(repeatChar('x', 0), "");
  EXPECT_EQ(repeatChar('-', 3), "---");
  EXPECT_EQ(repeatChar('a', 300).size(), 255u);
}

TEST(UpperCase, ChangesOnlyLowerCaseAsciiLetters) {
  EXPECT_EQ(upperCase("John q. Doe-\x82\xa4{}"), "JOHN Q. DOE-\x82\xa4{}");
}

TEST(IsAllDigits, EmptyTextCounts) {
  EXPECT_TRUE(isAllDigits(""));
  EXPECT_TRUE(isAllDigits("0123456789"));
  EXPECT_FALSE(isAllDigits("12 3"));
  EXPECT_FALSE(isAllDigits("-1"));
}

TEST(TrimBlanks, RemovesOnlyCode32AtBothEnds) {
  EXPECT_EQ(trimBlanks("  a b  "), "a b");
  EXPECT_EQ(trimBlanks("\ta\t "), "\ta\t");
  EXPECT_EQ(trimBlanks("    "), "");
}

TEST(FirstWord, TakesTrimmedTextUpToFirstBlank) {
  EXPECT_EQ(firstWord("   John   Doe  "), "John");
  EXPECT_EQ(firstWord("   "), "");
  EXPECT_EQ(firstWord(""), "");
  std::string longWord(255, 'w');
  EXPECT_EQ(firstWord(longWord), longWord);
}

TEST(PipeCodes, StripAndLengthFollowTheLooseRule) {
  struct Case {
    const char* text;
    const char* stripped;
    int length;
  };
  const Case cases[] = {
      {"|07|B0Two words", "Two words", 6},
      {"ab|1", "ab|1", 0},           // a "|" and one character at the end stay
      {"|15|", "|", 3},
      {"||05", "5", 6},              // the first three characters form a code
      {"||55", "5", 6},              // overlapping codes count twice
      {"|99", "", 3},                // looser than the colour codes
      {"|x1 and |y", " and |y", 3},  // the middle character may be anything
      {"no codes", "no codes", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stripPipeCodes(c.text), c.stripped) << c.text;
    EXPECT_EQ(pipeCodeLength(c.text), c.length) << c.text;
  }
}

TEST(PipeCodes, LengthIsKeptIn8Bits) {
  std::string text;
  for (int i = 0; i < 86; i++) text += "|01";  // 258 codes' worth of count
  EXPECT_EQ(pipeCodeLength(text), static_cast<uint8_t>(86 * 3));
}

TEST(PadToWidth, CutsOrPadsToVisibleWidth) {
  struct Case {
    const char* text;
    int width;
    const char* result;
  };
  const Case cases[] = {
      {"|07abc", 5, "|07abc  "},
      {"abcdef", 4, "abcd"},
      {"abc|07def", 4, "abc|07d"},
      {"abc", 0, ""},
      {"", 3, "   "},
      {"abcd", 4, "abcd"},
      // The codes of the whole text count, even those after the cut.
      {"abcdef|07", 2, "abcde"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(padToWidth(c.text, c.width), c.result) << c.text;
  }
}

TEST(PadToWidth, StopsAtTheTextLimit) {
  // Pipe codes leave a 255-character text narrower than 255: padding cannot
  // reach the width and must not loop for ever.
  std::string text = "|07" + std::string(252, 'a');
  Text padded = padToWidth(text, 255);
  EXPECT_EQ(padded, text);
}

TEST(CenterText, PutsBlanksInFrontUnlessTooWide) {
  EXPECT_EQ(centerText("|07Sixteen chars!!!", 79),
            std::string(30, ' ') + "|07Sixteen chars!!!");
  std::string wide(80, 'w');
  EXPECT_EQ(centerText(wide, 79), wide);
  // N = 39 - 38 - 1 = 0: no blanks.
  EXPECT_EQ(centerText(std::string(76, 'w'), 79), std::string(76, 'w'));
  EXPECT_EQ(centerText(std::string(74, 'w'), 79),
            " " + std::string(74, 'w'));
  // A narrower window centres around its own middle.
  EXPECT_EQ(centerText("ab", 39), std::string(17, ' ') + "ab");
}

TEST(ElapsedTime, WrapsOnlyWhenTheHourIsSmaller) {
  struct Case {
    int lh, lm, ls, eh, em, es;
    int hours, minutes, seconds;
  };
  const Case cases[] = {
      {0, 0, 10, 23, 59, 50, 0, 0, 20},
      {12, 30, 5, 10, 0, 0, 2, 30, 5},
      {10, 20, 0, 10, 30, 0, 0, 0, 0},    // same hour, earlier: not wrapped
      {10, 20, 0, 10, 30, 15, 0, 0, -15},
      {10, 0, 0, 10, 0, 0, 0, 0, 0},
      {9, 0, 0, 10, 0, 0, 23, 0, 0},
      {10, 59, 59, 10, 0, 0, 0, 59, 59},
  };
  for (const Case& c : cases) {
    ElapsedTime t = elapsedTime(c.lh, c.lm, c.ls, c.eh, c.em, c.es);
    EXPECT_EQ(t.hours, c.hours) << c.lh << ":" << c.lm << ":" << c.ls;
    EXPECT_EQ(t.minutes, c.minutes) << c.lh << ":" << c.lm << ":" << c.ls;
    EXPECT_EQ(t.seconds, c.seconds) << c.lh << ":" << c.lm << ":" << c.ls;
  }
}
