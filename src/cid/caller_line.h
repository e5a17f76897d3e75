// SPDX-License-Identifier: MIT
#pragma once

// The one line of the caller-ID file, made from the caller ID that mgetty
// passes: the door reads the value after the line's third "=".

#include <string>
#include <string_view>

/// The value the caller-ID file holds for |callerId| as mgetty passes it:
/// deliveredCallerIdValue, the very value the door takes from --cid or
/// CALLER_ID.
std::string callerIdFileValue(std::string_view callerId);

/// "DATE = MMDD  TIME = HHMM  NMBR = " followed by |value| and CR LF.
std::string callerIdFileLine(std::string_view value, int month, int day,
                             int hour, int minute);
