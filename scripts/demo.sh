#!/usr/bin/env bash
# The demo: installs what is missing, builds halvdb, the viewer and the updater, makes a new
# plan database in demo/db of this checkout, writes a sample update set of 500 fictional
# insurance plans and 50 managed care plans, applies both kinds as the updater does, shows a
# few of the plans as the viewer would load them, opens the viewer itself and then the updater
# (screenshots without a display), and ends by printing the reports of one plan of each kind
# into demo/reports/plans.pdf.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
cmake --build --preset release -j "$jobs" --target halvdb halvic halvupd
halvdb=build/release/bin/halvdb

rm -rf demo
mkdir -p demo/db

echo
echo "== a new database in demo/db"
"$halvdb" --db demo/db create

echo
echo "== a sample update set of 500 insurance and 50 managed care plans in demo/update"
"$halvdb" sample --out demo/update --plans 500 --managed-care 50

echo
echo "== the insurance update run"
"$halvdb" --db demo/db update --insurance demo/update

echo
echo "== the managed care update run"
"$halvdb" --db demo/db update --managed-care demo/update

# Plan numbers straight from the update set: the first 7 bytes of an employer record
# (284 bytes each).
plan_number() {
  dd if=demo/update/emplr.001 bs=284 skip="$1" count=1 status=none | head -c 7
}

for record in 0 7 42; do
  number=$(plan_number "$record")
  echo
  echo "== plan $number"
  "$halvdb" --db demo/db plan "$number"
done

# A managed care plan id: the first 7 bytes of a plan record (384 bytes each).
plan_id=$(dd if=demo/update/plans.001 bs=384 skip=3 count=1 status=none | head -c 7)
echo
echo "== managed care plan $plan_id"
"$halvdb" --db demo/db mcplan "$plan_id"

# The viewer on the demo database: a window where there is a display, else screenshots of
# both modes in demo/screenshots.
echo
echo "== the plan viewer"
HALV_BUILD=build/release scripts/viewer-demo.sh demo/db demo/screenshots

# The updater on the same database (the demo's own settings carry HALVPATH): its window where
# there is a display, else pictures of its main window, progress window and dialogs.
echo
echo "== the updater"
export KELVORA_HOME="$PWD/demo/home" KELVORA_SYSCONF="$PWD/demo/etc"
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF" demo/screenshots
chmod 700 "$KELVORA_HOME"
printf '[GENERAL]\nHALVPATH=%s/\n' "$PWD/demo/db" > "$KELVORA_HOME/KELVORA"
halvupd=build/release/bin/halvupd
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=offscreen "$halvupd" --screenshot-dir demo/screenshots
  echo "screenshots of the updater are in demo/screenshots"
else
  "$halvupd"
fi

# Last, the printed reports of the first insurance plan and the managed care plan above, as
# the viewer prints them, into one PDF file (no printer and no window needed).
number=$(plan_number 0)
echo
echo "== printed reports of insurance plan $number and managed care plan $plan_id"
mkdir -p demo/reports
build/release/bin/halvic --print-pdf demo/reports/plans.pdf --insurance "$number" --managed-care "$plan_id"
