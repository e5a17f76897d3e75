// SPDX-License-Identifier: MIT
#pragma once

/// The sysop's chat with the caller, until Alt-C again.
void sysopChat();
