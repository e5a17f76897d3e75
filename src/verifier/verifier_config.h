#pragma once

// The verifier's own lines of TOLVE<node>.CFG.

#include "support/bounded_text.h"

/// The configuration file of the node: shortName, node number, ".CFG".
Text verifierConfigName();

/// Reads lines 5-14 of the node's configuration file into verifierConfig.
/// Ends the program with ExitCode::verifierConfigMissing, after "unable to
/// find" on both screens and the error beep, when the file does not exist.
void readVerifierConfig();
