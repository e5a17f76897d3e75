// SPDX-License-Identifier: MIT
#pragma once

// How tolven-cid, run as root by mgetty, reaches a node without ever acting
// for anyone but the node's owner: its own configuration only where root
// alone could have put it, the node's path walked without links, the owner
// of the door configuration file checked, and root given up for that owner
// before any node file is read or written. Tested end to end in
// tests/cid_hook_test.cpp and tests/mgetty_test.cpp.

#include <string>

#include "cid/cid_config.h"

/// Reads the configuration file |path| into |text|. As root the path must be
/// absolute, every directory on its way (opened without following links)
/// must belong to root and be writable by root alone or have the sticky
/// bit, and the file must be a regular file of root's, writable by root
/// alone, with no other name. False, with the failure reported, otherwise.
bool readCidConfig(const std::string& path, std::string& text);

/// Opens the node's door configuration file of |line|, gives up root for
/// its owner and enters its directory; |bytes| gets the file. As root the
/// file must not belong to root, its owner must be in the user database,
/// and every directory on its way (opened without following links) must
/// belong to the owner or to root alone. False, with the failure reported
/// (naming |cidConfig| and the line), when the hook must not go on.
bool enterNode(const CidLine& line, const std::string& cidConfig,
               std::string& bytes);
