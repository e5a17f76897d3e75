#include "platform/platform.h"
#include "screen/text_screen.h"
#include "verifier/run.h"

int main(int argc, char** argv) {
  // `tolven --attach` and `tolven --list` run the sysop's client instead of
  // a door.
  runAttachClientWhenAsked(argc, argv);
  initPlatform(argc, argv);
  // The local console as the door finds it: blank, attribute 7, attached to
  // the sysop's terminal for drawing.
  resetLocalScreen();
  runVerification();
}
