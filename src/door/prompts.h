// SPDX-License-Identifier: MIT
#pragma once

// The pause prompt and the yes/no light bar.

/// The pause prompt and one key.
void pressAnyKey();
/// The yes/no light bar; true for Yes.
bool askYesNo(bool yesPreselected);
/// Three line ends, the cursor to column 31, and the pause prompt: the end
/// of each of the verifier's screens.
void closingPause();
