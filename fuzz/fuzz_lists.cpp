// SPDX-License-Identifier: MIT
// The three screening lists (checkVipList, checkBadNumbers, checkBadNames)
// of any content, with any record name, alias, caller number and phone
// mask. A list that a line matches must be found matching, wherever the
// line stands: the list checked once more with that line last must agree.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "support/text.h"
#include "verifier/lists.h"
#include "verifier/verifier_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(40);
  const std::string handle = input.ConsumeRandomLengthString(40);
  const std::string number = input.ConsumeRandomLengthString(20);
  const std::string mask = input.ConsumeRandomLengthString(20);
  const std::string vip = input.ConsumeRandomLengthString(4096);
  const std::string badNumbers = input.ConsumeRandomLengthString(4096);
  const std::string badNames = input.ConsumeRemainingBytesAsString();
  putFile("VIPUSER.LST", vip);
  putFile("NUMBERS.BAD", badNumbers);
  putFile("BADNAMES.LST", badNames);

  startFuzzSession(true);
  verifierConfig.phoneMask = upperCase(mask);
  verifierConfig.areaCode = "555";
  verifierRun.recordName = name;
  verifierRun.recordHandle = handle;
  verifierRun.callerNumber = number;
  checkVipList();
  checkBadNumbers();
  checkBadNames();
  const bool vipUser = verifierRun.vipUser;
  const bool badNumber = verifierRun.badNumber;
  const bool badName = verifierRun.badName;

  // More lines never undo a hit, and the record's own name as a line of its
  // own is a VIP hit (unless the list ended before it; an empty text after
  // the last line end is no line).
  putFile("VIPUSER.LST", vip + "\r\n" + name);
  putFile("NUMBERS.BAD", badNumbers + "\r\n" + number);
  putFile("BADNAMES.LST", badNames + "\r\n" + handle);
  checkVipList();
  checkBadNumbers();
  checkBadNames();
  if ((vipUser && !verifierRun.vipUser) ||
      (badNumber && !verifierRun.badNumber) ||
      (badName && !verifierRun.badName)) {
    propertyFailed("a later line undid a hit");
  }
  const bool nameIsOneLine =
      !name.empty() &&
      name.find_first_of(std::string("\r\n\x1a", 3)) == std::string::npos &&
      vip.find('\x1a') == std::string::npos;
  if (nameIsOneLine && !verifierRun.vipUser) {
    propertyFailed("the record's own name in VIPUSER.LST is no hit");
  }
  return 0;
}
