// SPDX-License-Identifier: MIT
#pragma once

// The sysop's bottom row: the status display or the sysop key help.

/// Draws the status display on row 25 and keeps output in rows 1-24 (on),
/// or gives the row back (off).
void drawStatusLine(bool on);
void showSysopHelp();
/// Rewrites the minutes-left field.
void refreshTimeLeft(int minutes);
