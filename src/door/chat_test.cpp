// SPDX-License-Identifier: MIT
#include "door/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "door/input.h"
#include "door/prompts.h"
#include "door/session.h"
#include "platform/fake_platform.h"
#include "screen/text_screen.h"
#include "testing/session_fixture.h"
#include "testing/vterm_screen.h"

namespace {

constexpr uint8_t altC = 46;
constexpr uint8_t altZ = 44;

// Keys arrive one at a time, in a fixed order across both sides: each
// entry is typed when the previous one has been read.
struct Keystroke {
  bool local;
  std::string bytes;  // for local extended keys: 0 and the scan code
};

std::vector<Keystroke> script;
std::size_t scriptNext = 0;

void typeNextWhenIdle() {
  if (scriptNext >= script.size()) return;
  if (!fake.keyboard.keys.empty() || !fake.line.typed.empty()) return;
  const Keystroke& k = script[scriptNext++];
  if (k.local) {
    typeLocal(k.bytes);
  } else {
    typeFromCaller(k.bytes);
  }
}

void playScript(std::vector<Keystroke> keys) {
  script = std::move(keys);
  scriptNext = 0;
  fake.onWait = typeNextWhenIdle;
}

Keystroke local(std::string bytes) { return {true, std::move(bytes)}; }
Keystroke caller(std::string bytes) { return {false, std::move(bytes)}; }
Keystroke localScan(uint8_t scan) {
  return {true, std::string{'\0', static_cast<char>(scan)}};
}

TEST(SysopChat, EchoesBothSidesInTheirColours) {
  startTestSession(false);
  playScript({localScan(altC), local("h"), localScan(altZ), caller("i"),
              local("\b"), caller("o"), caller("\r"), local("b"), local("y"),
              localScan(altC), caller("x")});

  EXPECT_EQ(readKey(), 'x');
  EXPECT_FALSE(doorSession.chat.inChat);
  EXPECT_FALSE(doorSession.keys.localKey);

  EXPECT_EQ(visibleText(fake.line.sent),
            "<CR><LF>[chat mode initiated]<CR><LF><CR><LF>"
            "hi<BS> <BS>o<CR><LF>by[chat mode terminated]<CR><LF><CR><LF>");
  // One colour sequence per change of typist, none while one side types on.
  EXPECT_NE(fake.line.sent.find("\x1b[37mh\x1b[0;37m\x1b[40mi\x1b[1;37m\b \b"
                                "\x1b[0;37m\x1b[40mo\r\n\x1b[1;37mby"),
            std::string::npos);

  EXPECT_EQ(localRowText(2), "[chat mode initiated]");
  EXPECT_EQ(localRowText(4), "ho");
  EXPECT_EQ(localRowText(5), "by[chat mode terminated]");
  EXPECT_EQ(cellAttribute(1, 4), 0x0F);
  EXPECT_EQ(cellAttribute(2, 4), 0x07);
  EXPECT_EQ(cellAttribute(1, 5), 0x0F);
  EXPECT_EQ(cursorRow(), 7);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST(SysopChat, ChatKeyInsideTheChatReturnsZero) {
  startTestSession(false);
  doorSession.chat.inChat = true;
  typeLocalScan(altC);
  EXPECT_EQ(readKey(), 0);
  EXPECT_TRUE(doorSession.chat.chatEndRequested);
  EXPECT_TRUE(doorSession.keys.localKey);
  EXPECT_EQ(fake.line.sent, "");
}

TEST(SysopChat, YesNoBarWaitsThroughAChat) {
  startTestSession(false);
  playScript({localScan(altC), caller("n"), local("N"), localScan(altC),
              caller("\r")});
  EXPECT_TRUE(askYesNo(true));
  EXPECT_NE(visibleText(fake.line.sent).find("nN[chat mode terminated]"),
            std::string::npos);
}

TEST(SysopChat, TimeRunningOutEndsTheDoorInTheChat) {
  EXPECT_EXIT(
      {
        startTestSession(false);
        reportStateOnExit();
        doorSession.time.timeLimitMinutes = 1;
        playScript({localScan(altC), caller("h")});
        readKey();
      },
      testing::ExitedWithCode(0),
      "caller:<CR><LF>\\[chat mode initiated\\]<CR><LF><CR><LF>hSorry, "
      "time's up!.*\\|clock:60000\\|");
}

}  // namespace
