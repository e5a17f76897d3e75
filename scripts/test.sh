#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds TOLVEN and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
cd build
# Most cases wait on the door rather than compute: twice as many at once as
# there are cores keeps the machine busy (the suite is steady at that load).
ctest --output-on-failure -j "$(( 2 * $(nproc) ))" --timeout 120
