#!/usr/bin/env bash
# The record store benchmark (bench/store_bench) at 100,000, 1,000,000 and 2,000,000 records:
# inserts into a new set, exact reads, name walks and replaces, beside SQLite (as configured
# so far and tuned) and LMDB. Long: about 40 minutes on a quiet two-core machine (hours on a busy one); the database files
# (several GB at 2,000,000) go to $TMPDIR or /tmp.
#   SIZES="100000 1000000"  other sizes
#   REPS=N                  repetitions per figure (3)
# Figures: the console (medians) and build/release/bench-scale/store-N.json. Extra arguments go
# to store_bench (e.g. --benchmark_filter=find).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target store_bench
out=$PWD/build/release/bench-scale  # absolute: store_bench works in a folder of its own
mkdir -p "$out"
for n in ${SIZES:-100000 1000000 2000000}; do
  echo "== $n records"
  build/release/bench/store_bench --records="$n" --benchmark_repetitions="${REPS:-3}" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/store-$n.json" --benchmark_out_format=json "$@"
done
