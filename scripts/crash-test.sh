#!/usr/bin/env bash
# Crash tests at scale: kills `halvdb update --insurance`, `halvdb update --managed-care`,
# `halvdb rebuild --all` and `halvdb convert --yes` with SIGKILL at random moments, ROUNDS
# times each (default 125: 500 kill points), and after every kill checks that
#   - every file set opens or refuses with 14 (not closed properly),
#   - `halvdb rebuild --all` succeeds and `halvdb check` then finds every set sound,
#   - every record stored before the run is still there, in its old or its new form
#     (halv-crashcheck compare; for the update runs "absent" only where the run itself
#     takes records away on its way; a record cut off in the middle of its rewrite is
#     counted as torn),
#   - for the update runs: running the same set again gives exactly the database a run
#     without a kill gives.
# A run that ends before its kill comes is started again (up to five times), so that nearly
# every round is a kill point; such runs are counted as "ended before the kill".
# Prints one line per round and a table at the end; exits non-zero when a check failed.
# Environment: HALV_PRESET (default release) names the build, HALV_CRASH_SEED the random seed,
# HALV_CRASH_PLANS the database size (insurance plans; default 600).
# Then the practice database's kills (scripts/crash-test-practice.sh, the same ROUNDS for each
# of its four imports); `scripts/crash-test.sh --practice [ROUNDS]` runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --practice ]; then
  shift
  exec scripts/crash-test-practice.sh "$@"
fi
root=$PWD
rounds=${1:-125}
preset=${HALV_PRESET:-release}
plans=${HALV_CRASH_PLANS:-600}
RANDOM=${HALV_CRASH_SEED:-$$}

# ccache speeds the repeated builds where it is installed; nothing needs it.
if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" --target halvdb halv-crashcheck > /dev/null
bin=$root/build/$preset
halvdb=$bin/bin/halvdb
check=$bin/tools/halv-crashcheck

work=$(mktemp -d "${TMPDIR:-/tmp}/halvcrash.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KELVORA_HOME=$work/home KELVORA_SYSCONF=$work/etc XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$work"  # the engine's status log goes to the current folder

# ---- the databases and sets every round starts from ------------------------------------
echo "preparing: a database of $plans insurance and $((plans / 30)) managed care plans"
mc=$((plans / 30))
"$halvdb" sample --out first --plans "$plans" --seed 1 --managed-care "$mc" > /dev/null
# The same seed with more plans: every plan of the database comes again with new contents
# (the carriers, and so the random stream, differ), and new plans come besides.
"$halvdb" sample --out update --plans $((plans * 13 / 10)) --seed 1 --managed-care $((mc * 13 / 10)) > /dev/null
mkdir base
"$halvdb" --db base create > /dev/null
"$halvdb" --db base update --insurance first > /dev/null 2>&1
"$halvdb" --db base update --managed-care first --full > /dev/null 2>&1
"$check" dump base > base.dump

# The previous-format database: the same insurance files without managed care files (the
# current format's header areas end where the old format's records begin).
mkdir old
for f in base/*; do
  case $(basename "$f") in mc*) ;; *) cp "$f" old/ ;; esac
done

# What a run that is not killed gives, and how long it takes: the middle one of three runs
# (milliseconds), so that the kills spread over the whole run.
now_ms() { date +%s%3N; }
declare -A duration
reference() {  # name, database to start from, command...
  local name=$1 from=$2 times=() i t0
  shift 2
  for i in 1 2 3; do
    rm -rf ref && cp -a "$from" ref
    t0=$(now_ms)
    "$@" > /dev/null 2>&1
    times+=($(($(now_ms) - t0)))
  done
  duration[$name]=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
}
reference insurance base "$halvdb" --db ref update --insurance update
"$check" dump ref > insurance.ref
reference managed-care base "$halvdb" --db ref update --managed-care update
"$check" dump ref > managed-care.ref
reference rebuild base "$halvdb" --db ref rebuild --all
reference convert old "$halvdb" --db ref convert --yes
for c in insurance managed-care rebuild convert; do echo "  $c runs ${duration[$c]} ms"; done

# ---- one kill point --------------------------------------------------------------------
declare -A killed completed flagged opened_unsound aside torn failures
failed_rounds=()

fail() {  # command, round, text
  failures[$1]=$((${failures[$1]:-0} + 1))
  failed_rounds+=("$1 round $2: $3")
  echo "  FAILED: $3"
}

round() {  # command, round number
  local cmd=$1 n=$2 args
  case $cmd in
    insurance) args=(update --insurance "$work/update") ;;
    managed-care) args=(update --managed-care "$work/update") ;;
    rebuild) args=(rebuild --all) ;;
    convert) args=(convert --yes) ;;
  esac
  # A moment between the start and the end of a run without a kill. On a busy machine a
  # run may end before its kill comes: then it is started again on a fresh copy with a
  # moment drawn from the first half of the span, up to five times.
  local span=$((duration[$cmd] + 1)) try status delay_ms pid what
  for try in 1 2 3 4 5; do
    rm -rf db && if [ "$cmd" = convert ]; then cp -a old db; else cp -a base db; fi
    delay_ms=$(((RANDOM * 32768 + RANDOM) % span))
    "$halvdb" --db db "${args[@]}" > run.out 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2> /dev/null || true
    status=0
    { wait "$pid"; } 2> /dev/null || status=$?
    [ "$status" -eq 137 ] && break
    completed[$cmd]=$((${completed[$cmd]:-0} + 1))
    span=$((span / 2 + 1))
  done
  if [ "$status" -eq 137 ]; then
    killed[$cmd]=$((${killed[$cmd]:-0} + 1))
    what="killed after $delay_ms ms"
  else
    what="ended by itself (exit $status) before $delay_ms ms, five times"
  fi

  if [ "$cmd" = convert ]; then
    # Old files moved aside must be the old files whole; a person puts them back (the
    # conversion refuses to start while they are there).
    local f base_name moved=0
    for f in db/*.dat55 db/*.idx55; do
      [ -e "$f" ] || continue
      base_name=$(basename "$f")
      base_name=${base_name%55}
      if ! cmp -s "$f" "old/$base_name"; then fail "$cmd" "$n" "$f is not the old file"; fi
      mv -f "$f" "db/$base_name"
      moved=1
    done
    [ "$moved" -eq 1 ] && aside[$cmd]=$((${aside[$cmd]:-0} + 1))
    # The managed care files come from an installation.
    for f in base/mc*; do cp "$f" db/; done
  fi

  local opens
  if ! opens=$("$check" opens db); then fail "$cmd" "$n" "a set neither opens nor reports 14: $(echo "$opens" | tr '\n' ' ')"; fi
  local n14
  n14=$(echo "$opens" | grep -c ' 14$' || true)
  [ "$n14" -gt 0 ] && flagged[$cmd]=$((${flagged[$cmd]:-0} + 1))
  # A set that opens must be sound: an interrupted run may not leave a set that opens
  # and lies.
  local sound_sets problems
  sound_sets=$(echo "$opens" | awk '$2 == 0 && $1 != "datalok" {print $1}')
  if [ -n "$sound_sets" ] && ! problems=$("$halvdb" --db db check $sound_sets 2>&1); then
    opened_unsound[$cmd]=$((${opened_unsound[$cmd]:-0} + 1))
    fail "$cmd" "$n" "a set opens but is not sound: $(echo "$problems" | grep -v ': ok$' | head -2 | tr '\n' ' ')"
  fi
  if ! "$halvdb" --db db rebuild --all > rebuild.out 2>&1; then
    fail "$cmd" "$n" "rebuild --all failed: $(grep -v rebuilt rebuild.out | grep -v Rebuilding | head -3 | tr '\n' ' ')"
  fi
  if ! "$halvdb" --db db check > check.out 2>&1; then
    fail "$cmd" "$n" "check after the rebuild: $(grep -v ': ok$' check.out | head -3 | tr '\n' ' ')"
  fi
  "$check" dump db > after.dump || fail "$cmd" "$n" "a set does not open after the rebuild"
  local verdict
  case $cmd in
    insurance | managed-care)
      verdict=$("$check" compare base.dump "$cmd.ref" after.dump --update "$work/update" --kind "$cmd") ||
        fail "$cmd" "$n" "records lost: $(echo "$verdict" | head -3 | tr '\n' ' ')"
      # The way to finish a cut run is to run the same set again.
      "$halvdb" --db db "${args[@]}" > rerun.out 2>&1 || fail "$cmd" "$n" "the run again: exit $?"
      "$check" dump db > rerun.dump
      "$check" compare "$cmd.ref" "$cmd.ref" rerun.dump > rerun.diff ||
        fail "$cmd" "$n" "run again, the database differs from an uncut run: $(head -2 rerun.diff | tr '\n' ' ')"
      ;;
    *)
      verdict=$("$check" compare base.dump base.dump after.dump) ||
        fail "$cmd" "$n" "records lost: $(echo "$verdict" | head -3 | tr '\n' ' ')"
      ;;
  esac
  local n_torn
  n_torn=$(echo "$verdict" | tail -1 | sed -n 's/.*torn \([0-9]*\).*/\1/p')
  torn[$cmd]=$((${torn[$cmd]:-0} + ${n_torn:-0}))
  echo "$cmd $n: $what; $n14 sets flagged; $(echo "$verdict" | tail -1)"
}

for ((i = 1; i <= rounds; i++)); do
  for cmd in insurance managed-care rebuild convert; do round "$cmd" "$i"; done
done

echo
echo "| command | rounds | killed | runs ended before the kill | flagged sets (14) | old files aside | opened but unsound | torn records | failed checks |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
total_failures=0
for cmd in insurance managed-care rebuild convert; do
  echo "| $cmd | $rounds | ${killed[$cmd]:-0} | ${completed[$cmd]:-0} | ${flagged[$cmd]:-0} | ${aside[$cmd]:-0} | ${opened_unsound[$cmd]:-0} | ${torn[$cmd]:-0} | ${failures[$cmd]:-0} |"
  total_failures=$((total_failures + ${failures[$cmd]:-0}))
done
if [ "$total_failures" -gt 0 ]; then
  echo
  printf '%s\n' "${failed_rounds[@]}"
  exit 1
fi

# ---- the practice database: Hvlink killed in its imports --------------------------------
cd "$root"
scripts/crash-test-practice.sh "$rounds"
