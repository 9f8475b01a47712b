#!/usr/bin/env bash
# The full fault sweep: every call that the insurance run, the managed care run, the rebuild
# of all files and the previous-format conversion make on their files, and every call the
# practice imports (insurance new, existing and batch; managed care new and existing with
# supplemental payments) make on the practice database and its journal, is failed in turn
# (EIO or ENOSPC), once alone and once with every call after it failing too (a disk that
# stays full); after each run the files are checked (tests/support/fault_sweep.h). The test
# command tries every few calls only; this tries them all. Prints the fault points and runs
# per kind; exits non-zero when any check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target updater_tests store_tests link_tests practice_tests

log=$(mktemp "${TMPDIR:-/tmp}/halv-fault-sweep-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
HALV_FAULT_STRIDE=1 HALV_FAULT_PERSISTENT=1 build/dev/tests/updater/updater_tests \
  --gtest_filter='FaultSweepTest.*:ConversionTest.EveryFailingCallLeavesTheOldFiles' | tee "$log" \
  || status=$?
HALV_FAULT_STRIDE=1 HALV_FAULT_PERSISTENT=1 build/dev/tests/link/link_tests \
  --gtest_filter='Imports/ImportFaults.*' | tee -a "$log" || status=$?
# The engine's own sweeps (one change of each kind, a rebuild) always try every call.
build/dev/tests/store/store_tests \
  --gtest_filter='FaultTest.AFailedCallDuringAChangeLeavesTheSetAskingForARebuild:RebuildTest.StoppedRebuildLeavesASetThatAsksForARebuild' \
  || status=$?

echo
echo "== fault points (calls failed in turn) and runs"
grep -E "fault points" "$log" || true
exit "$status"
