// SPDX-License-Identifier: MIT
#pragma once

// Opening and programming the caller's port at door start.

/// Opens and programs the caller's port unless in local mode.
void startLink();
