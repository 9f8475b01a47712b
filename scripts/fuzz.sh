#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets (preset "fuzz": clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60), one after the other,
# or HALV_FUZZ_JOBS at a time. Each target starts from its seed corpus (tests/fuzz/corpus/)
# and from what earlier runs found (build/fuzz/corpus/, kept between runs). A crash, a leak,
# a hang (HALV_FUZZ_TIMEOUT seconds per input, default 20) or a failed oracle stops that
# target; its input is saved in build/fuzz/findings/<target>/ (kept until removed). Prints
# the executions and findings per target; exits non-zero when a target has a finding.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      TARGET: data_file, index_file, ... (default all)
#
# To replay a finding: build/fuzz/tests/fuzz/fuzz_<target> <file>; once fixed, add the file
# to tests/fuzz/corpus/<target>/ so the test command replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
jobs=${HALV_FUZZ_JOBS:-1}
timeout=${HALV_FUZZ_TIMEOUT:-20}

# ccache speeds the repeated builds where it is installed; nothing needs it.
if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

# The targets' work folders go below one folder of this run, removed at the end (a target
# stopped by a finding cannot remove its own).
work_parent=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/halvfuzz-run.XXXXXX")
trap 'rm -rf "$work_parent"' EXIT
export HALV_FUZZ_WORK=$work_parent

run_one() {
  local t=$1
  local corpus=$root/build/fuzz/corpus/$t findings=$root/build/fuzz/findings/$t
  local log=$root/build/fuzz/logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # The targets work in a private folder of their own; artifacts go to absolute paths.
  "$root/build/fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/tests/fuzz/corpus/$t" > "$log" 2>&1 || true
}

running=0
for t in "${targets[@]}"; do
  [ -x "build/fuzz/tests/fuzz/fuzz_$t" ] || { echo "no such target: $t" >&2; exit 2; }
  echo "fuzzing $t for $seconds s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

echo
echo "| target | executions | per second | corpus | findings | slow inputs kept |"
echo "|---|---:|---:|---:|---:|---:|"
found=0
for t in "${targets[@]}"; do
  log=build/fuzz/logs/$t.log
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log" | tail -1)
  # libFuzzer also keeps inputs that merely ran long (slow-unit-*, over 10 s): on a busy
  # machine that is the machine, not the target; they are listed, not counted as findings.
  n=$(find "build/fuzz/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "build/fuzz/findings/$t" -type f -name 'slow-unit-*' | wc -l)
  size=$(find "build/fuzz/corpus/$t" -type f | wc -l)
  echo "| $t | ${runs:-?} | ${rate:-?} | $size | $n | $slow |"
  if [ "$n" -gt 0 ]; then
    found=1
    grep -E "oracle failed|ERROR: |SUMMARY" "$log" | head -3 | sed 's/^/    /'
  fi
done
exit $found
