#!/usr/bin/env bash
# The insurance update run in halvupd's window against `halvdb update` on the same set:
# a sample set of 60,000 plans (`halvdb sample`, made once and kept in
# build/release/updater-window-bench/set; remove that folder to make it again) applied to an
# empty database, each run on a fresh one (hyperfine --prepare, not timed). The window's side
# is bench/updater_window_run: the real MainWindow, the updater's user interface and progress
# window, Database Update from the menu, on the offscreen platform. The target: the window's
# run within 1.25 times halvdb's. Figures go to docs/benchmarks.md.
#
#   scripts/bench-updater-window.sh [PLANS] [RUNS]     (defaults 60000 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."

plans=${1:-60000}
runs=${2:-5}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target updater_window_run halvdb
build=$PWD/build/release
halvdb=$build/bin/halvdb
window_run=$build/bench/updater_window_run
work=$build/updater-window-bench
set_folder=$work/set
db=$work/db

if [ ! -f "$work/made-$plans" ]; then
  echo "== making a set of $plans plans in $set_folder"
  rm -rf "$work"
  mkdir -p "$work"
  "$halvdb" sample --out "$set_folder" --plans "$plans" > /dev/null
  touch "$work/made-$plans"
fi

# Settings and runtime folder of this run only.
export KELVORA_HOME=$work/home KELVORA_SYSCONF=$work/etc XDG_RUNTIME_DIR=$work/run
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF" "$XDG_RUNTIME_DIR"
chmod 700 "$KELVORA_HOME" "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

echo
echo "== $plans plans into an empty database, $runs runs each"
hyperfine --runs "$runs" --warmup 1 -N \
  --prepare "sh -c 'rm -rf $db && mkdir -p $db && $halvdb --db $db create > /dev/null'" \
  --export-markdown "$work/results.md" \
  -n "halvdb update" "$halvdb --db $db update --insurance $set_folder" \
  -n "halvupd window" "$window_run --db $db --insurance $set_folder"
echo
cat "$work/results.md"
