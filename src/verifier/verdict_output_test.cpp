// SPDX-License-Identifier: MIT
#include "verifier/verdict_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// One line's content is replaced; its end, the other lines and their ends
// stay, whichever ends the BBS writes.
TEST(ReplaceTextLine, ChangesOneLineAndKeepsEveryLineEnd) {
  const struct {
    const char* content;
    int line;
    std::optional<std::string> after;  // nullopt: too few lines
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 2, "a\r\nNEW\r\nc\r\n"},
      {"a\nb\nc\n", 3, "a\nb\nNEW\n"},
      {"a\rb\r\nc\n", 2, "a\rNEW\r\nc\n"},
      {"a\r\n\r\nc", 2, "a\r\nNEW\r\nc"},
      {"a\nb", 2, "a\nNEW"},
      {"a\nb\n", 3, std::nullopt},
      {"", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string content = c.content;
    const bool replaced = replaceTextLine(content, c.line, "NEW");
    EXPECT_EQ(replaced, c.after.has_value()) << c.content;
    EXPECT_EQ(content, c.after.value_or(c.content)) << c.content;
  }
}
