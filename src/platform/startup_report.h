// SPDX-License-Identifier: MIT
#pragma once

// Failures told to the sysop however the door runs, and to a caller the
// door cannot talk to yet.

#include <string>
#include <string_view>

/// A fatal start-up message: to the system log as "tolven" with the node
/// number, and to standard error unless that is the caller's line or the
/// sysop's terminal, which shows the message itself.
void reportStartupFailure(int node, std::string_view text);

/// The node named in every report to the sysop (1 until it is set).
void setReportNode(int node);

/// A failure the sysop must see however the door runs: to the system log,
/// and to standard error unless that is the caller's line or the sysop's
/// terminal, as reportStartupFailure does.
void reportFailure(std::string_view text);

/// True when the sysop's terminal may well be the caller's: a BBS runs the
/// door on the caller's pty without saying so (Synchronet names its node
/// directory in SBBSNODE), or |portOnTerminal|, the drop file's serial port
/// failed while standard input is a terminal. A start-up failure is then
/// one plain line there, without colours and bells.
bool terminalMayBeCallers(bool portOnTerminal);

/// The words for a caller's line that cannot be opened for COM port
/// |comPort|: the option that chose it and why it failed
/// ("--socket=99: descriptor 99 is not an open stream socket"), or the drop
/// file's device and what the BBS needs ("cannot open /dev/ttyS0; the BBS
/// runs doors on standard input: add --stdio").
std::string linkFailureReport(int comPort);

/// True when standard input is a terminal (a pty a BBS may run the door
/// on, or the sysop's own).
bool inputIsTerminal();

/// Writes |line| and a line end, without colours or bells, where the caller
/// sees it before the caller's line is open: standard output with --stdio
/// or when |onTerminal| (the terminal may be the caller's), the socket of
/// --socket. Nothing on a serial line, which is not open yet.
void tellCallerBeforeStart(std::string_view line, bool onTerminal);
