#!/usr/bin/env bash
# Crash tests of the practice database: kills the interface program Hvlink with SIGKILL at
# random moments of its import, ROUNDS times per kind (default 125: 500 kill points):
#   insurance-new       "Hvlink Ins" of a plan the practice database does not hold
#   insurance-existing  "Hvlink Ins" of a plan it holds in the other code form ("0" codes:
#                       every category, the payment table and the deductible types change)
#   managed-care-new    "Hvlink MC" of a new plan (a free schedule is taken and named)
#   managed-care-mcas   "Hvlink MCAS" of a plan it holds, its schedule filled anew from another
#                       missing-codes schedule, with the supplemental payments
# After every kill, against a copy of the practice database taken before the run:
#   - the next session (any program's) opens the database: it rolls back what was cut;
#   - `halvdb practice check` finds no journal left and every set sound (nothing flagged,
#     nothing that opens and lies);
#   - no record of the plan stays locked (`halvdb practice lock` takes its plan record);
#   - the database is, record for record, the old one or exactly what an uncut import
#     gives; or else the same import once more gives exactly that;
#   - the result Hvlink left tells the truth: "added"/"updated" only with the new form,
#     "not added"/"not updated" only with the old one.
# And the practice refresh: `halvdb update --insurance --refresh` refreshing plans the practice
# database holds (in the other code form, so each refreshed plan changes), its batch Hvlink
# killed at a random moment; each plan must then be whole in its old or its new form
# (halv-crashcheck practice-compare), everything else as before.
# A run that ends before its kill is started again on a fresh copy with an earlier moment
# (up to five times). Prints one line per round and a table; exits non-zero when a check
# failed. Environment: HALV_PRESET (default release), HALV_CRASH_SEED.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-125}
preset=${HALV_PRESET:-release}
RANDOM=${HALV_CRASH_SEED:-$$}

if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" --target halvdb Hvlink halv-crashcheck > /dev/null
bin=$root/build/$preset
halvdb=$bin/bin/halvdb
hvlink=$bin/bin/Hvlink
check=$bin/tools/halv-crashcheck

work=$(mktemp -d "${TMPDIR:-/tmp}/halvcrash-practice.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KELVORA_HOME=$work/home KELVORA_SYSCONF=$work/etc XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
export QT_QPA_PLATFORM=offscreen
mkdir -p "$KELVORA_HOME" "$KELVORA_SYSCONF" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nHalvicCodes=4\n' > "$KELVORA_HOME/KELVORA.INI"
kv=$KELVORA_HOME/kvdata
cd "$work"

# ---- the plan databases the requests come from, and the practice databases to start from -
echo "preparing the plan databases and the practice databases"
"$halvdb" sample --out first --plans 30 --seed 1 --managed-care 6 > /dev/null
"$halvdb" sample --out update --plans 39 --seed 1 --managed-care 8 > /dev/null
mkdir plans
"$halvdb" --db plans create > /dev/null
"$halvdb" --db plans update --insurance first > /dev/null 2>&1
"$halvdb" --db plans update --managed-care first --full > /dev/null 2>&1
cp -a plans plans2
"$halvdb" --db plans2 update --insurance update > /dev/null 2>&1
"$halvdb" --db plans2 update --managed-care update > /dev/null 2>&1
insurance_plan=$("$halvdb" --db plans search insurance number 1 | head -1 | cut -f5)
mc_plan=$("$halvdb" --db plans search managed-care id M | head -1 | cut -f5)

request() {  # kind, plan database, missing-codes schedule: the request into the interface file
  case $1 in
    insurance-*) "$halvdb" --db "$2" export insurance "$insurance_plan" > /dev/null ;;
    *) "$halvdb" --db "$2" export managed-care "$mc_plan" --missing-codes "$3" > /dev/null ;;
  esac
  case $1 in insurance-*) cp "$KELVORA_HOME/insintf.kvr" "request.$1" ;; *) cp "$KELVORA_HOME/mcintf.kvr" "request.$1" ;; esac
}
word() {  # kind: Hvlink's command word
  case $1 in insurance-*) echo Ins ;; managed-care-new) echo MC ;; *) echo MCAS ;; esac
}
interface() {  # kind: the interface file
  case $1 in insurance-*) echo "$KELVORA_HOME/insintf.kvr" ;; *) echo "$KELVORA_HOME/mcintf.kvr" ;; esac
}
import() {  # kind: one whole import of the kind's request into $kv
  cp "request.$1" "$(interface "$1")"
  "$hvlink" "$(word "$1")" > /dev/null 2>&1
}
result() {  # kind: the result code Hvlink left, or "none"
  local f
  f=$(interface "$1")
  if [ "$(stat -c %s "$f")" -le 4 ]; then tr -d '\0' < "$f"; else echo none; fi
}

"$halvdb" practice create --sample > /dev/null
cp -a "$kv" start
kinds="insurance-new insurance-existing managed-care-new managed-care-mcas"
request insurance-new plans
request insurance-existing plans
request managed-care-new plans 1
# The plan again, its codes without a co-pay now from schedule 2 (every base fee changes).
request managed-care-mcas plans2 2
declare -A base duration
base[insurance-new]=start
base[managed-care-new]=start
# The existing-plan kinds start from a database that holds the plan in its first form: the
# insurance plan imported with the older "0" code form, the managed-care plan from schedule 1.
rm -rf "$kv" && cp -a start "$kv"
printf '[General]\nHalvicCodes=2\n' > "$KELVORA_HOME/KELVORA.INI"
cp request.insurance-new "$KELVORA_HOME/insintf.kvr" && "$hvlink" Ins > /dev/null 2>&1
printf '[General]\nHalvicCodes=4\n' > "$KELVORA_HOME/KELVORA.INI"
cp request.managed-care-new "$KELVORA_HOME/mcintf.kvr" && "$hvlink" MC > /dev/null 2>&1
cp -a "$kv" held
base[insurance-existing]=held
base[managed-care-mcas]=held

now_ms() { date +%s%3N; }
for k in $kinds; do
  "$check" practice-dump "${base[$k]}" > "$k.before"
  times=()
  for i in 1 2 3; do
    rm -rf "$kv" && cp -a "${base[$k]}" "$kv"
    t0=$(now_ms)
    import "$k"
    times+=($(($(now_ms) - t0)))
  done
  duration[$k]=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  "$check" practice-dump "$kv" > "$k.ref"
  cmp -s "$k.before" "$k.ref" && { echo "$k: the import changes nothing; no test"; exit 1; }
  echo "  $k runs ${duration[$k]} ms, result $(result "$k")"
done

# ---- one kill point --------------------------------------------------------------------
declare -A killed completed journal old new healed failures
failed_rounds=()
fail() {  # kind, round, text
  failures[$1]=$((${failures[$1]:-0} + 1))
  failed_rounds+=("$1 round $2: $3")
  echo "  FAILED: $3"
}

round() {  # kind, round number
  local k=$1 n=$2 span=$((duration[$1] + 1)) try status delay_ms pid what form code
  for try in 1 2 3 4 5; do
    rm -rf "$kv" && cp -a "${base[$k]}" "$kv"
    cp "request.$k" "$(interface "$k")"
    delay_ms=$(((RANDOM * 32768 + RANDOM) % span))
    "$hvlink" "$(word "$k")" > run.out 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2> /dev/null || true
    status=0
    { wait "$pid"; } 2> /dev/null || status=$?
    [ "$status" -eq 137 ] && break
    completed[$k]=$((${completed[$k]:-0} + 1))
    span=$((span / 2 + 1))
  done
  if [ "$status" -eq 137 ]; then
    killed[$k]=$((${killed[$k]:-0} + 1))
    what="killed after $delay_ms ms"
  else
    what="ended by itself before $delay_ms ms, five times"
  fi
  code=$(result "$k")
  # A journal beside the files: the kill came inside the import's transaction.
  [ -e "$kv/kvjournal" ] && journal[$k]=$((${journal[$k]:-0} + 1))

  # The next session: the dump opens the database as any program does.
  "$check" practice-dump "$kv" > after.dump || fail "$k" "$n" "the database does not open whole: $(grep error after.dump | head -2 | tr '\n' ' ')"
  "$halvdb" practice check > check.out 2>&1 || fail "$k" "$n" "check: $(grep -v ': ok' check.out | head -2 | tr '\n' ' ')"
  if cmp -s after.dump "$k.before"; then
    form=old
    old[$k]=$((${old[$k]:-0} + 1))
    case $code in 2 | 4) fail "$k" "$n" "result $code, but the database is the old one" ;; esac
  elif cmp -s after.dump "$k.ref"; then
    form=new
    new[$k]=$((${new[$k]:-0} + 1))
    case $code in 1 | 3) fail "$k" "$n" "result $code, but the import was made" ;; esac
  else
    form="neither old nor new"
    import "$k"
    "$check" practice-dump "$kv" > rerun.dump || true
    if cmp -s rerun.dump "$k.ref"; then
      healed[$k]=$((${healed[$k]:-0} + 1))
      form="healed by the next import"
    else
      fail "$k" "$n" "neither the old nor the new form, and the next import does not give the new one: $(diff "$k.ref" rerun.dump | head -3 | cut -c1-80 | tr '\n' ' ')"
    fi
  fi
  # The plan's record is free for others (a new plan's only where it was made).
  if [ "$form" != old ] || [ "${k%-new}" = "$k" ]; then
    local id=$insurance_plan
    case $k in managed-care-*) id=$mc_plan ;; esac
    "$halvdb" practice lock 268 275 "$id" --seconds 0 > lock.out 2>&1 ||
      fail "$k" "$n" "the plan record stays locked or cannot be read: $(head -1 lock.out)"
  fi
  echo "$k $n: $what; result $code; $form"
}

# ---- the practice refresh ---------------------------------------------------------------
refresh_plans=$("$halvdb" --db plans search insurance number 1 | cut -f5)
rm -rf "$kv" && cp -a start "$kv"
printf '[General]\nHalvicCodes=2\n' > "$KELVORA_HOME/KELVORA.INI"
for p in $refresh_plans; do
  "$halvdb" --db plans export insurance "$p" > /dev/null
  "$hvlink" Ins > /dev/null 2>&1
done
printf '[General]\nHalvicCodes=4\n' > "$KELVORA_HOME/KELVORA.INI"
cp -a "$kv" refresh-base
"$check" practice-dump refresh-base > refresh.before

# Starts the refresh on fresh copies; sets `refresher` (halvdb) and `batch` (its Hvlink).
start_refresh() {
  rm -rf "$kv" pr && cp -a refresh-base "$kv" && cp -a plans pr
  "$halvdb" --db pr update --insurance update --refresh > run.out 2>&1 &
  refresher=$!
  batch=""
  for _ in $(seq 1 1000); do
    batch=$(pgrep -P "$refresher" -x Hvlink || true)
    [ -n "$batch" ] && break
    sleep 0.01
  done
}
start_refresh
t0=$(now_ms)
wait "$refresher" || true
duration[refresh]=$(($(now_ms) - t0))
"$check" practice-dump "$kv" > refresh.ref
cmp -s refresh.before refresh.ref && { echo "refresh: it changes nothing; no test"; exit 1; }
echo "  refresh of $(echo $refresh_plans | wc -w) held plans: its batch Hvlink runs ${duration[refresh]} ms"

refresh_round() {  # round number
  local n=$1 span=$((duration[refresh] + 1)) try delay_ms status verdict
  for try in 1 2 3 4 5; do
    start_refresh
    delay_ms=$(((RANDOM * 32768 + RANDOM) % span))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    status=0
    if [ -n "$batch" ] && kill -KILL "$batch" 2> /dev/null; then status=137; fi
    wait "$refresher" > /dev/null 2>&1 || true
    [ "$status" -eq 137 ] && break
    completed[refresh]=$((${completed[refresh]:-0} + 1))
    span=$((span / 2 + 1))
  done
  [ "$status" -eq 137 ] && killed[refresh]=$((${killed[refresh]:-0} + 1))
  [ -e "$kv/kvjournal" ] && journal[refresh]=$((${journal[refresh]:-0} + 1))
  "$check" practice-dump "$kv" > after.dump || fail refresh "$n" "the database does not open whole"
  "$halvdb" practice check > check.out 2>&1 || fail refresh "$n" "check: $(grep -v ': ok' check.out | head -2 | tr '\n' ' ')"
  if ! verdict=$("$check" practice-compare refresh.before refresh.ref after.dump); then
    fail refresh "$n" "$(echo "$verdict" | head -2 | tr '\n' ' ')"
  elif cmp -s after.dump refresh.before; then
    old[refresh]=$((${old[refresh]:-0} + 1))
  elif cmp -s after.dump refresh.ref; then
    new[refresh]=$((${new[refresh]:-0} + 1))
  else
    healed[refresh]=$((${healed[refresh]:-0} + 1))  # partly refreshed, every plan whole
  fi
  echo "refresh $n: Hvlink killed after $delay_ms ms (status $status); $(echo "$verdict" | tail -1)"
}

for ((i = 1; i <= rounds; i++)); do
  for k in $kinds; do round "$k" "$i"; done
  refresh_round "$i"
done
kinds="$kinds refresh"

echo
echo "| import | rounds | killed | runs ended before the kill | killed inside the transaction (journal rolled back) | old form | new form | healed by the next import | failed checks |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
total=0
for k in $kinds; do
  echo "| $k | $rounds | ${killed[$k]:-0} | ${completed[$k]:-0} | ${journal[$k]:-0} | ${old[$k]:-0} | ${new[$k]:-0} | ${healed[$k]:-0} | ${failures[$k]:-0} |"
  total=$((total + ${failures[$k]:-0}))
done
echo "(refresh: \"healed\" counts rounds that refreshed some plans and not others, each plan whole in one form)"
if [ "$total" -gt 0 ]; then
  echo
  printf '%s\n' "${failed_rounds[@]}"
  exit 1
fi
