#!/usr/bin/env bash
# The viewer in the user's hands and the programs' start-up, on a large plan database:
# 100,000 insurance plans and 10,000 managed-care plans made by `halvdb sample` and applied
# with `halvdb update` (made once, kept in build/release/viewer-bench/db; remove that folder
# to make it again). Then:
#   - bench/viewer_bench: employer-name search to the list's limit, plan load, managed-care
#     plan load with 400 fee lines (medians, 95th percentiles, longest steps);
#   - hyperfine: `halvic` to its first painted window (offscreen, HALVIC_EXIT_AFTER_FIRST_PAINT),
#     without and with a plan to look up, and `halvdb plan`.
# Extra arguments go to viewer_bench (e.g. --benchmark_filter=load).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target viewer_bench halvdb halvic
build=$PWD/build/release
halvdb=$build/bin/halvdb
halvic=$build/bin/halvic
work=$build/viewer-bench
db=$work/db

if [ ! -f "$work/made" ]; then
  echo "== making the database in $db (a few minutes)"
  rm -rf "$work"
  mkdir -p "$db"
  "$halvdb" --db "$db" create
  "$halvdb" sample --out "$work/update" --plans 100000 --managed-care 10000
  # The runs' progress lines go to a log; their messages (stderr) stay on the terminal.
  "$halvdb" --db "$db" update --insurance "$work/update" > "$work/update.log"
  "$halvdb" --db "$db" update --managed-care "$work/update" >> "$work/update.log"
  rm -rf "$work/update"
  touch "$work/made"
fi

echo
echo "== the viewer's steps"
"$build/bench/viewer_bench" --db="$db" "$@"

# Settings and runtime folder of this run only: HALVPATH in the INI file "KELVORA", the
# viewer's single-instance mutex and channel in a private folder.
export KELVORA_HOME=$work/home KELVORA_SYSCONF=$work/etc XDG_RUNTIME_DIR=$work/run
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF" "$XDG_RUNTIME_DIR"
chmod 700 "$KELVORA_HOME" "$XDG_RUNTIME_DIR"
printf '[GENERAL]\nHALVPATH=%s/\n' "$db" > "$KELVORA_HOME/KELVORA"

# A plan in the middle of the employer index, as the select dialog lists it.
# (awk reads the whole list: a reader that stops early would end halvdb with SIGPIPE.)
plan=$("$halvdb" --db "$db" search insurance employer M 2>/dev/null | awk -F '\t' 'NR == 1 { print $NF }')
echo
echo "== start-up (plan $plan)"
export QT_QPA_PLATFORM=offscreen HALVIC_EXIT_AFTER_FIRST_PAINT=1
hyperfine --warmup 3 --runs 30 -N \
  "$halvic" \
  "$halvic [$plan" \
  "$halvdb --db $db plan $plan"
