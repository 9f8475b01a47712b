#!/usr/bin/env bash
# One format on both systems: the Linux halvdb (build/dev) and the Windows halvdb.exe
# (build/windows, under Wine) each write a plan database with an insurance and a managed
# care update applied, the sample update set itself, and a practice database with a plan
# imported by Hvlink, all from the same sample seed. The two sets of files must be the same
# byte for byte, and each build must open, check and read the other's files.
# Exits non-zero on any difference.
set -eEuo pipefail
trap 'echo "windows-compare: failed at line $LINENO" >&2' ERR
here="$(cd "$(dirname "$0")/.." && pwd)"
linux="$here/build/dev/bin/halvdb"
windows="$here/build/windows/bin/halvdb.exe"
wine_run="$here/scripts/wine-run.sh"
for p in "$linux" "$windows"; do
  [ -x "$p" ] || { echo "windows-compare: $p is not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/halv-compare.XXXXXX)
[ -n "${HALV_COMPARE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# One world per build: its own KELVORA_HOME (settings, interface files), registry key and
# status log folder. Windows sees the same folders through drive Z:.
setup() {  # setup NAME
  local w="$work/$1"
  mkdir -p "$w/home" "$w/etc" "$w/db" "$w/run"
  printf '[General]\r\nHalvicCodes=4\r\n[KVDATA]\r\nDATAPATH=%s\r\n' "$2" > "$w/home/KELVORA.INI"
}
setup linux "$work/linux/practice"
setup windows "Z:$work/windows/practice"

halvdb() {  # halvdb linux|windows ARGS...
  local side=$1; shift
  local w="$work/$side"
  if [ "$side" = linux ]; then
    (cd "$w/run" && KELVORA_HOME="$w/home" KELVORA_SYSCONF="$w/etc" LC_ALL=C TZ=UTC "$linux" "$@")
  else
    (cd "$w/run" && KELVORA_HOME="Z:$w/home" KELVORA_SYSCONF="Z:$w/etc" \
      KELVORA_REGISTRY="Software\\HalvCompare\\$$" LC_ALL=C TZ=UTC "$wine_run" "$windows" "$@")
  fi
}
path() {  # path linux|windows FOLDER: the folder as that build names it
  if [ "$1" = linux ]; then echo "$work/$1/$2"; else echo "Z:$work/$1/$2"; fi
}

for side in linux windows; do
  halvdb $side sample --out "$(path $side update)" --plans 300 --seed 29 --managed-care 30 >/dev/null
  halvdb $side --db "$(path $side db)" create >/dev/null
  halvdb $side --db "$(path $side db)" update --insurance "$(path $side update)" >/dev/null
  halvdb $side --db "$(path $side db)" update --managed-care "$(path $side update)" >/dev/null
  halvdb $side practice create --sample --practice "$(path $side practice)" >/dev/null
done
first_plan=$(halvdb linux --db "$(path linux db)" search insurance number "" | awk -F"\t" "NR == 1 {print \$NF}" | tr -d " ")
for side in linux windows; do
  halvdb $side --db "$(path $side db)" link insurance "$first_plan"
done

# Two files are the same when every byte is, except the close time of a record file's
# header (bytes 112-115: the seconds of its last proper close, which differ between two runs).
same_file() {  # same_file A B
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || return 1
  case "$1" in
    *.dat | *.idx) ! cmp -l "$1" "$2" | awk '$1 < 113 || $1 > 116 {found = 1} END {exit !found}' ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

status=0
for folder in update db practice; do
  # The status logs and lock files are the programs' own, not the data.
  names=$(cd "$work/linux/$folder" && find . -type f ! -name ISAMSTAT.LOG ! -name '.*.lock' | sort)
  if [ "$names" != "$(cd "$work/windows/$folder" && find . -type f ! -name ISAMSTAT.LOG ! -name '.*.lock' | sort)" ]; then
    echo "windows-compare: $folder: the two builds wrote different files" >&2
    status=1
    continue
  fi
  differing=0
  for name in $names; do
    if ! same_file "$work/linux/$folder/$name" "$work/windows/$folder/$name"; then
      echo "windows-compare: $folder/${name#./} differs" >&2
      differing=1
    fi
  done
  if [ $differing -eq 0 ]; then
    echo "windows-compare: $folder: $(echo "$names" | wc -l) files the same byte for byte"
  else
    status=1
  fi
done

# Each build opens, checks and reads the other's files.
for pair in "linux windows" "windows linux"; do
  set -- $pair
  reader=$1 writer=$2
  db="$(path "$reader" "../$writer/db")"
  practice="$(path "$reader" "../$writer/practice")"
  if ! halvdb "$reader" --db "$db" check >/dev/null; then
    echo "windows-compare: $reader's check of $writer's database failed" >&2
    status=1
  fi
  if [ "$(halvdb "$reader" --db "$db" plan "$first_plan" --json | tr -d '\r')" != \
       "$(halvdb "$writer" --db "$(path "$writer" db)" plan "$first_plan" --json | tr -d '\r')" ]; then
    echo "windows-compare: plan $first_plan reads differently in $reader" >&2
    status=1
  fi
  if [ "$(halvdb "$reader" practice plan "$first_plan" --json --practice "$practice" | tr -d '\r')" != \
       "$(halvdb "$writer" practice plan "$first_plan" --json | tr -d '\r')" ]; then
    echo "windows-compare: practice plan $first_plan reads differently in $reader" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "windows-compare: each build opens, checks and reads the other's files"
exit $status
