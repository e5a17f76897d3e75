// SPDX-License-Identifier: MIT
// The four drop files (readDropFile 1 to 4) of any content, read on a
// link that takes a port of 0 as local or on one that does not, and the
// status line drawn from what they gave. DOOR32.SYS is read with a link
// option given, so that its handle never takes over a real descriptor.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/drop_file.h"
#include "door/session.h"
#include "door/status_line.h"
#include "harness.h"
#include "platform/launch_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int format = data[0] % 4;
  const bool socketLink = data[0] & 4;
  const std::string_view content(reinterpret_cast<const char*>(data + 1),
                                 size - 1);
  static const char* const names[] = {"VIVID1.SYS", "DORINFO1.DEF",
                                      "DOOR.SYS", "door32.sys"};
  putFile(names[format], content);

  startFuzzSession(true);
  if (socketLink) launchOptions.linkKind = LinkKind::socket;
  else if (format == 3) launchOptions.linkKind = LinkKind::standardIo;
  readDropFile(static_cast<DropFileType>(1 + format));
  drawStatusLine(true);
  showSysopHelp();
  return 0;
}
