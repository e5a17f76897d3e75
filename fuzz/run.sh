#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target (or the ones named) for a given time, all at once,
# and prints each one's executions and findings.
#
#   fuzz/run.sh [-t SECONDS] [-b BUILD_DIR] [-o OUT_DIR] [TARGET ...]
#
# Builds the targets with clang first (TOLVEN_FUZZ=ON in BUILD_DIR, by
# default build-fuzz). Each target keeps the inputs it finds in
# OUT_DIR/corpus/TARGET (default build-fuzz/campaign) and starts from those
# and from fuzz/seeds/TARGET. A crash, leak, time-out or broken property is
# written to OUT_DIR/TARGET-crash-... and counted as a finding; the log of
# each run is OUT_DIR/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build=build-fuzz
out=
while getopts "t:b:o:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out=${out:-$build/campaign}
# The targets work in a scratch directory of their own: every path they are
# given is absolute.
mkdir -p "$build" "$out"
build=$(cd "$build" && pwd)
out=$(cd "$out" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for file in fuzz/fuzz_*.cpp; do
    name=$(basename "$file" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is not installed" >&2
  exit 77
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTOLVEN_FUZZ=ON \
  -DTOLVEN_TESTS=OFF -DTOLVEN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target \
  $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

mkdir -p "$out"
# The targets' scratch files go to memory where it can be had: a record
# write ends with fsync.
scratch=$out/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=$(mktemp -d /dev/shm/tolven-fuzz.XXXXXX); fi
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$out/corpus/$name" "$scratch/$name"
  rm -f "$out/$name"-crash-* "$out/$name"-leak-* "$out/$name"-timeout-* \
    "$out/$name"-oom-*
  TMPDIR=$scratch/$name "$build/fuzz_$name" \
    -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" \
    "$out/corpus/$name" "$PWD/fuzz/seeds/$name" >"$out/$name.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${#targets[@]} targets for $seconds s each ..."
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
printf '%-12s %8s %14s %10s %8s %s\n' target seconds executions exec/s corpus findings
for name in "${targets[@]}"; do
  log=$out/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$out/corpus/$name" -type f | wc -l)
  findings=$(find "$out" -maxdepth 1 -name "$name-*" -type f | wc -l)
  if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then status=1; fi
  printf '%-12s %8s %14s %10s %8s %s\n' "$name" "${time:--}" "${runs:-failed}" \
    "${rate:--}" "$corpus" "$findings"
  find "$out" -maxdepth 1 -name "$name-*" -type f -printf '    %p\n'
done
rm -rf "$scratch"
exit $status
