// SPDX-License-Identifier: MIT
#pragma once

// /L: the person at the local keyboard types the caller's name.

/// Asks for the caller's name at the local keyboard (/L).
void loginLocally();
