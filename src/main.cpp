#include "platform/platform.h"
#include "verifier/run.h"

int main(int argc, char** argv) {
  initPlatform(argc, argv);
  runVerification();
}
