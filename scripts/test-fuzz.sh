#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang's libFuzzer in build-fuzz and runs each
# one for a few seconds (TOLVEN_FUZZ_SMOKE_SECONDS, default 5) from its
# seeds, as ctest tests labelled "fuzz". Without clang and libFuzzer it says
# so and does nothing. fuzz/run.sh runs the targets for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TOLVEN_FUZZ_SMOKE_SECONDS:-5}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "scripts/test-fuzz.sh: no clang with libFuzzer here; the fuzz targets are not run"
  exit 0
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTOLVEN_FUZZ=ON \
  -DTOLVEN_TESTS=OFF -DTOLVEN_BENCH=OFF -DTOLVEN_FUZZ_SMOKE_SECONDS="$seconds"
cmake --build build-fuzz -j "$(nproc)"
ctest --test-dir build-fuzz/fuzz --output-on-failure -j "$(nproc)" -L fuzz
