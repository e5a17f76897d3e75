// SPDX-License-Identifier: MIT
// The configuration file TOLVE1.CFG of any content: lines 1-4 through
// readDoorConfig and lines 5-14 through readVerifierConfig, then the values
// used as the run uses them. A file that readDoorConfig rejects ends the
// program by design (fewer than four lines, a drop-file type other than 1-3);
// such inputs are recognised with the same text-file reader and given to
// readVerifierConfig alone, which reads whatever lines there are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_config.h"
#include "door/session.h"
#include "harness.h"
#include "support/files.h"
#include "support/text.h"
#include "verifier/caller_id.h"
#include "verifier/user_record.h"
#include "verifier/verifier_config.h"
#include "verifier/verifier_state.h"

namespace {

constexpr const char* configName = "TOLVE1.CFG";

bool doorConfigAccepted() {
  TextFile file;
  openForReading(file, configName);
  std::string lines[4];
  bool accepted = true;
  for (std::string& line : lines) {
    if (atEndOfFile(file)) {
      accepted = false;
      break;
    }
    readLine(file, line, 60);
  }
  closeFile(file);
  if (!accepted) return false;
  const int32_t type = strToInt(lines[0]);
  return type >= 1 && type <= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  putFile(configName,
          std::string_view(reinterpret_cast<const char*>(data), size));
  startFuzzSession(true);
  if (doorConfigAccepted()) readDoorConfig();
  readVerifierConfig();
  formatPhoneNumber("5551234");
  formatPhoneNumber("");
  exitInfoPath();
  return 0;
}
