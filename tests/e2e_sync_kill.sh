#!/usr/bin/env bash
# A first synchronisation of the demo clinic killed with SIGKILL at many
# moments (right after each kind of step of the download, and at timed
# delays that land inside sign-in, the clinic query, downloads and file
# writes), then run again: every record must have its beat file and summary
# values, byte for byte as an uninterrupted run gives them, and nothing half
# written may be left. The same for "--reload-all" killed half-way.
set -euo pipefail
source "$(dirname "$0")/support/demo_service.sh"
export CORVENA_PASSWORD=demo
sync_into() { "$tool" sync --data-dir "$1" --server "$url" --login demo "${@:2}"; }

# What must come out the same: every beat file's bytes, and each record's
# number with its six summary values as the database keeps them.
state() {
  (cd "$1/Data" && find . -name '*.HDP' -print0 | sort -z | xargs -0 -r sha256sum)
  "$tool" db-dump --data-dir "$1" | grep -o '"RecNo":"[^"]*"[^}]*' |
    sed 's/^\("RecNo":"[^"]*"\).*\("RR":[^}]*\)$/\1 \2/' | sort
}
# Anything a killed write could leave: a download's ".part", the hidden
# temporary of a file replaced whole.
leftovers() { find "$1" \( -name '*.part' -o -name '.*.??????' \) -print; }

sync_into "$work/clean" >"$work/clean.out" 2>"$work/clean.err" || fail "clean run: $(cat "$work/clean.err")"
clean=$(cat "$work/clean.out")
echo "clean run: $clean"
records=$(field records "$clean"); downloaded=$(field downloaded "$clean")
[ "$downloaded" -gt 10 ] || fail "the demo clinic has too few recordings for this test"
state "$work/clean" >"$work/clean.state"
hdps=$(grep -c '\.HDP$' "$work/clean.state" || true)
[ "$hdps" -eq "$downloaded" ] || fail "clean run: $hdps beat files for $downloaded recordings"
[ -z "$(leftovers "$work/clean")" ] || fail "clean run left temporaries"
# Three steps per recording: stored, beat file written, values saved.
steps=$((3 * downloaded))

# Runs a sync into $1 (further arguments to sync after "--"), killed after
# the step given by KILL_AT_STEP or after the delay given by KILL_AFTER.
killed_sync() {
  local dir=$1; shift
  if [ -n "${KILL_AT_STEP:-}" ]; then
    CORVENA_TEST_KILL_AT_STEP=$KILL_AT_STEP sync_into "$dir" "$@" >/dev/null 2>&1 && return 1
    return 0
  fi
  # The tool itself in the background (not a shell function's subshell):
  # the kill must reach the process that writes.
  "$tool" sync --data-dir "$dir" --server "$url" --login demo "$@" >/dev/null 2>&1 &
  local p=$!
  sleep "$KILL_AFTER"
  kill -KILL "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
}

# After a killed run: the next run completes it and gives the clean state.
check_completed() {
  local dir=$1 what=$2 before after out
  before=$( (find "$dir" -name '*.cvd' 2>/dev/null || true) | wc -l)
  out=$(sync_into "$dir" 2>"$work/last.err") || fail "$what: the run after the kill failed: $out $(cat "$work/last.err")"
  [ "$(field records "$out")" -eq "$records" ] || fail "$what: $out"
  [ "$(field failed "$out")" -eq 0 ] || fail "$what: downloads failed: $out"
  [ "$(field unanalysed "$out")" -eq 0 ] || fail "$what: recordings left unanalysed: $out"
  [ "$(field downloaded "$out")" -eq $((downloaded - before)) ] ||
    fail "$what: $before recordings were on disk, yet the next run downloaded $(field downloaded "$out")"
  state "$dir" | cmp -s - "$work/clean.state" ||
    { diff <(state "$dir") "$work/clean.state" | head -n 20; fail "$what: beat files or summary values differ from a clean run's"; }
  [ -z "$(leftovers "$dir")" ] || fail "$what: temporaries left: $(leftovers "$dir")"
}

cases=0
# Right after each kind of step of the first records, then spread over the
# whole run up to its very last step.
for k in 1 2 3 5 $(seq 20 33 $((steps - 1))) "$steps"; do
  rm -rf "$work/k"
  KILL_AT_STEP=$k killed_sync "$work/k" || fail "the run to be killed after step $k ended by itself"
  check_completed "$work/k" "killed after step $k"
  cases=$((cases + 1))
done
# At delays: inside sign-in and the clinic query, and in mid-download or
# mid-write; a run that ended first still has to be stable.
for d in 0.03 0.15 0.4; do
  rm -rf "$work/k"
  KILL_AFTER=$d killed_sync "$work/k"
  check_completed "$work/k" "killed after ${d}s"
  cases=$((cases + 1))
done
# Killed twice in a row before a run completes.
rm -rf "$work/k"
KILL_AT_STEP=8 killed_sync "$work/k" || fail "first of two kills"
KILL_AT_STEP=20 killed_sync "$work/k" || fail "second of two kills"
check_completed "$work/k" "killed twice"
cases=$((cases + 1))
# "--reload-all" killed half-way: recordings already replaced and those
# still waiting both end as a clean run's.
for k in $((steps / 2)); do
  rm -rf "$work/k"
  cp -a "$work/clean" "$work/k"
  KILL_AT_STEP=$k killed_sync "$work/k" --reload-all || fail "the reload to be killed after step $k ended by itself"
  check_completed "$work/k" "--reload-all killed after step $k"
  cases=$((cases + 1))
done
# Once complete, a run has nothing left to do (records whose recording has
# too few narrow beats keep unknown values without being worked on again).
after=$(sync_into "$work/k" 2>/dev/null) || fail "the run after completion failed"
[ "$(field downloaded "$after")" -eq 0 ] && [ "$(field completed "$after")" -eq 0 ] ||
  fail "a run after completion still had work: $after"
echo "e2e_sync_kill: $cases kills, each completed by the next run: ok"
