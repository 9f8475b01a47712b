#!/usr/bin/env bash
# The install test: builds the Debian package (scripts/package.sh, lintian included),
# installs it on this machine with apt, goes through an office's first run with the installed
# programs only and a fresh settings home, down to a printed plan report, then purges the
# package and checks that nothing of it is left. Exits non-zero on any failure.
#
# It installs into /usr, so it needs root (the CI machine); elsewhere it says so and skips
# (exit 0). It also skips where the package is installed already: it would purge that
# installation at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "install test: skipped: it installs and purges the package halvic, which needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' halvic 2>/dev/null | grep -q "ok installed"; then
  echo "install test: skipped: halvic is installed on this machine, and the test would purge it"
  exit 0
fi

start=$SECONDS
scripts/package.sh
deb=$(ls "$PWD"/build/package/halvic_*.deb)

work=$(mktemp -d /tmp/halvic-install-test.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 halvic >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install test: FAILED: $*" >&2
  exit 1
}
run() {
  echo "\$ $*" >&2
  "$@"
}

# What a run may leave outside its settings home: nothing (checked at the end).
user_home_settings=$HOME/.config/kelvora
had_user_settings=0
[ -e "$user_home_settings" ] && had_user_settings=1

echo
echo "== install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
  --no-install-recommends "$deb"
installed=1
dpkg-query -L halvic >"$work/files"

echo
echo "== the first run, with the installed programs and a fresh settings home"
# Only the installed programs: no build folder on PATH, started by name as a person would.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export KELVORA_HOME=$work/home KELVORA_SYSCONF=$work/etc TMPDIR=$work
# No display: the programs must do without. The session's runtime folder is a fresh one too.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$work/run" "$work/srv/halvic"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
cd "$work/run"
for program in halvdb halvic halvupd Hvlink; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  run "$program" --version
done
run halvupd --help

run halvdb settings set HALVPATH "$work/srv/halvic"
run halvdb create
run halvdb sample --out "$work/update" --plans 40 --managed-care 5 >/dev/null
run halvdb update --insurance "$work/update" | tail -n 1
run halvdb update --managed-care "$work/update" | tail -n 1
# The first plan of the number search: its last 7 characters are the plan number.
line=$(halvdb search insurance number "" | sed -n 1p)
number=${line: -7}
run halvdb plan "$number" | sed -n 1,5p
run halvdb settings set HalvicCodes 4
run halvdb practice create --sample
run halvdb link insurance "$number"
run halvdb practice plan "$number" | sed -n 1,3p
run halvic --print-pdf "$work/plan.pdf" --insurance "$number"
pages=$(pdfinfo "$work/plan.pdf" | awk '/^Pages:/ {print $2}')
[ "${pages:-0}" -ge 1 ] || fail "the printed report has no pages"
pdftotext "$work/plan.pdf" - | grep -q "$number" || fail "the printed report does not name plan $number"
echo "printed report: $pages pages, plan $number"
run halvdb settings list --show-origin
run man -w halvdb
[ "$(man -w halvdb)" = /usr/share/man/man1/halvdb.1.gz ] || fail "halvdb(1) is not installed"
for page in halvic halvupd Hvlink; do man -w "$page" >/dev/null || fail "$page(1) is missing"; done
run desktop-file-validate /usr/share/applications/halvic.desktop \
  /usr/share/applications/halvupd.desktop
for size in 16 32 48 256; do
  for program in halvic halvupd; do
    [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/$program.png" ] ||
      fail "icon $size of $program missing"
  done
done
cd /

echo
echo "== purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 halvic
installed=0
if dpkg-query -W -f='${Status}' halvic 2>/dev/null | grep -qv "not-installed"; then
  fail "dpkg still knows halvic: $(dpkg-query -W -f='${Status}' halvic)"
fi
# Every path the package held is gone, or is a folder another package holds too.
left=0
while IFS= read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path"
  left=1
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package are left"
if [ "$had_user_settings" -eq 0 ] && [ -e "$user_home_settings" ]; then
  fail "the run wrote $user_home_settings instead of its own settings home"
fi
echo "nothing of halvic is left ($(wc -l <"$work/files") paths checked)"
echo "install test: passed in $((SECONDS - start)) s"
