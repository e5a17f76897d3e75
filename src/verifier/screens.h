// SPDX-License-Identifier: MIT
#pragma once

// The two full screens of a verification, laid out by absolute positions on
// the 80 x 25 screen and drawn on the caller's and the local screen alike.

/// The title box with the received number, then a pause of two seconds.
void showHeaderBox();

/// What the verification found about the user, then the closing pause.
/// Input the caller typed before the prompt is discarded.
void showUserInfo();
