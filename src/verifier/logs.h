// SPDX-License-Identifier: MIT
#pragma once

// ACTIVITY.LOG and CALLERS.LOG in verifierConfig.logDirectory: one dated line
// per entry, appended in one write so that nodes sharing the directory never
// tear each other's lines.

#include <string_view>

#include "support/bounded_text.h"

/// Today as MM-DD-YY.
Text dateStamp();

/// The time of day as HH:MM:SS (24-hour clock).
Text timeStamp();

/// The date stamp of a date: MM-DD-YY.
Text dateStampOf(int year, int month, int day);

/// The time stamp of a time of day: HH:MM:SS.
Text timeStampOf(int hour, int minute, int second);

/// The log line of |text|: "> ", the stamps, " TOL116  " and the text, cut at
/// 255 characters (without its line end).
Text logLine(std::string_view date, std::string_view time,
             std::string_view text);

/// The four header lines of a new log, CR LF after each: a rule, the title
/// followed by " Created on " and |date|, the rule again, an empty line.
std::string logHeader(std::string_view title, std::string_view date);

/// |text| as an entry holds it: every control byte (0-31 and 127) becomes
/// "?". Names and numbers from drop files, records, lists and the caller
/// thus never end a line, cut a shared log at a byte 26 or reach the
/// terminal of a sysop who reads the log.
Text visibleLogText(std::string_view text);

/// Appends one entry of |text| (made visible) to ACTIVITY.LOG, creating the
/// log with its header first when it does not exist; |emptyLineAfter| ends
/// the entry with a second line end.
void logActivity(std::string_view text, bool emptyLineAfter = false);

/// What a reporting form of a log entry came to.
enum class LogWrite {
  written,
  held,    // another node held the log through every try
  failed,  // the DOS error says why
};

/// The reporting form of logActivity, for a program that must go on: the
/// same entry in the same log, |tries| tries at opening it (the door makes
/// 5001), and the outcome instead of the end of the program; on `failed`
/// |dosError| holds the DOS error.
LogWrite tryLogActivity(std::string_view text, int tries, int& dosError);

/// The same for CALLERS.LOG.
void logCaller(std::string_view text);
