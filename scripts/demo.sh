#!/usr/bin/env bash
# Builds TOLVEN and runs it in local mode on the sample node examples/node1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tolven
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/node1/. "$work/"
cd "$work"
"$OLDPWD/build/tolven" /L
