#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds TOLVEN and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer (TOLVEN_SANITIZE=ON) in build-asan, or the
# folder named by TOLVEN_ASAN_BUILD, and runs the whole suite there: the
# unit tests, the end-to-end runs of the sanitized door, the fault and load
# tests. Any sanitizer report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVEN_ASAN_BUILD:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEN_SANITIZE=ON \
  -DTOLVEN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
cd "$build"
# Reports end the process with an error; the door's own crash handler
# leaves the sysop's terminal usable and lets the sanitizer report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure -j "$(( 2 * $(nproc) ))" --timeout 300
