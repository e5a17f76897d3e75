// SPDX-License-Identifier: MIT
#pragma once

// The verifier's own lines of TOLVE<node>.CFG.

#include "support/bounded_text.h"
#include "support/files.h"

struct VerifierConfig;

/// The configuration file of the node: shortName, node number, ".CFG".
Text verifierConfigName();

/// Reads lines 1-14 of a configuration file opened for reading into
/// |config|: lines 1-4 are passed over, lines 5-14 taken as the door takes
/// them (directories end in a backslash, mask and phone word upper-cased).
void parseVerifierConfig(TextFile& file, VerifierConfig& config);

/// Reads lines 5-14 of the node's configuration file into verifierConfig.
/// Ends the program with ExitCode::verifierConfigMissing, after "unable to
/// find" on both screens and the error beep, when the file does not exist.
void readVerifierConfig();
