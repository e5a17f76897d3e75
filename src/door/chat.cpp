// SPDX-License-Identifier: MIT
#include "door/chat.h"

#include <string_view>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "terminal/control_chars.h"

namespace {


}  // namespace

void sysopChat() {
  doorSession.chat.chatEndRequested = false;
  doorSession.chat.inChat = true;

  newLine();
  printPipedLine("|B0|08[|03c|11hat |03m|11ode |03i|11nitiated|08]");
  newLine();

  do {
    char key = static_cast<char>(readKey());
    // Today's terminals send DEL for Backspace; readKey hands it over as 0
    // with keyDelete set, and a Backspace it is here. The sysop's terminal
    // already turns its DEL into BS.
    if (!doorSession.keys.localKey && doorSession.keys.keyDelete) {
      key = ascii::bs;
    }
    if (doorSession.keys.localKey) {
      setColors(doorSession.chat.sysopChatForeground,
                doorSession.chat.sysopChatBackground);
    } else {
      setColors(doorSession.chat.userChatForeground,
                doorSession.chat.userChatBackground);
    }
    // Key 0 is no character (a cursor key, a sysop command, the closing
    // Alt-C): the caller's terminal ignores a NUL but the local screen would
    // show it as a blank, so it is not echoed.
    if (key != 0) sendText(std::string_view(&key, 1));
    if (key == ascii::cr) sendText("\n");
    if (key == ascii::bs) sendText(" \b");
  } while (!doorSession.chat.chatEndRequested);

  printPipedLine("|08[|03c|11hat |03m|11ode |03t|11erminated|08]");
  newLine();

  doorSession.chat.inChat = false;
  doorSession.chat.chatEnded = true;
}
