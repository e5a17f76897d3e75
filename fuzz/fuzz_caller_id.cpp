// SPDX-License-Identifier: MIT
// The caller-ID file of any content (acquireCallerId), with any phone mask
// and area code from the configuration, on the fake line or locally. The
// value parsing (callerIdValue, classifyCallerId) and formatPhoneNumber run
// on the line as read, and on its value directly.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "support/text.h"
#include "verifier/caller_id.h"
#include "verifier/verifier_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool localMode = input.ConsumeBool();
  const std::string mask = input.ConsumeRandomLengthString(20);
  const std::string areaCode = input.ConsumeRandomLengthString(20);
  const std::string file = input.ConsumeRemainingBytesAsString();
  putFile("CALLERID.TXT", file);

  startFuzzSession(localMode);
  verifierConfig.callerIdFile = "CALLERID.TXT";
  verifierConfig.logDirectory = "";
  verifierConfig.phoneMask = upperCase(mask);
  verifierConfig.areaCode = areaCode;
  // The private and no-number screens end with a pause for a key.
  queueLocalKeys('\r', 4);
  acquireCallerId();

  const Text value = callerIdValue(file);
  classifyCallerId(value);
  formatPhoneNumber(value);
  removeFile("ACTIVITY.LOG");
  return 0;
}
