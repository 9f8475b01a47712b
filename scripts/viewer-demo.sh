#!/usr/bin/env bash
# Opens the plan viewer halvic on the demo database that scripts/demo.sh made.
#
#   scripts/viewer-demo.sh [--screenshots] [DB [SHOTS]]
#
# DB defaults to demo/db, SHOTS to demo/screenshots. With a display the viewer opens with the
# first insurance plan (by employer name) shown. Without one ($DISPLAY and $WAYLAND_DISPLAY
# empty), or with --screenshots, it runs on Qt's offscreen platform instead, shows the first
# plan of each mode with its dialogs and saves what the windows show as PNG files in SHOTS.
# The demo keeps its own settings in demo/home; the user's own are never touched.
# HALV_BUILD=DIR uses the programs of an existing build folder instead of building the
# release preset.
set -euo pipefail
cd "$(dirname "$0")/.."

screenshots=no
if [ "${1:-}" = "--screenshots" ]; then
  screenshots=yes
  shift
fi
db=${1:-demo/db}
shots=${2:-demo/screenshots}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then screenshots=yes; fi

if [ ! -f "$db/mcplan.dat" ] || [ ! -f "$db/halve.dat" ]; then
  echo "viewer-demo: no plan database in $db; run scripts/demo.sh first" >&2
  exit 1
fi

build=${HALV_BUILD:-}
if [ -z "$build" ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target halvic halvdb
  build=build/release
fi
halvic=$build/bin/halvic
halvdb=$build/bin/halvdb

# A settings home of the demo's own: the INI file "KELVORA" carries HALVPATH.
db_path=$(cd "$db" && pwd)
export KELVORA_HOME="$PWD/demo/home" KELVORA_SYSCONF="$PWD/demo/etc"
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF"
chmod 700 "$KELVORA_HOME"
printf '[GENERAL]\nHALVPATH=%s/\n' "$db_path" > "$KELVORA_HOME/KELVORA"

# The first plan of a search, as the select dialog lists it: the last column of its first line.
first_plan() {
  local lines
  lines=$("$halvdb" --db "$db_path" search "$@" "" 2>/dev/null || true)
  printf '%s\n' "$lines" | head -n 1 | awk -F '\t' '{ print $NF }'
}
insurance=$(first_plan insurance employer)
managed_care=$(first_plan managed-care administrator)
echo "first insurance plan: ${insurance:-none}; first managed-care plan: ${managed_care:-none}"

if [ "$screenshots" = yes ]; then
  args=(--screenshot-dir "$shots")
  [ -n "$insurance" ] && args+=(--insurance "$insurance")
  [ -n "$managed_care" ] && args+=(--managed-care "$managed_care")
  QT_QPA_PLATFORM=offscreen "$halvic" "${args[@]}"
  echo "screenshots of the viewer are in $shots"
else
  if [ -n "$insurance" ]; then
    exec "$halvic" "[$insurance"
  fi
  exec "$halvic"
fi
