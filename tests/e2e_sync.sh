#!/usr/bin/env bash
# corvena-tool sync against corvena-server --demo: every recording is
# downloaded and analysed, db-dump shows the summary values, a second run
# downloads nothing, a run with --reload-all downloads everything again, and
# a wrong password fails with the service's message; the password comes
# from the environment or standard input when not on the command line.
set -euo pipefail
source "$(dirname "$0")/support/demo_service.sh"

out=$("$tool" sync --data-dir "$work/client" --server "$url" --login demo --password demo 2>"$work/sync1.err")
echo "first run: $out"
records=$(field records "$out"); downloaded=$(field downloaded "$out")
analysed=$(field analysed "$out"); failed=$(field failed "$out"); skipped=$(field skipped "$out")
[ "$records" -gt 0 ] || fail "no records"
[ "$failed" -eq 0 ] || fail "downloads failed"
[ "$downloaded" -eq $((records - skipped)) ] || fail "not every recording downloaded"
[ "$analysed" -eq "$downloaded" ] || fail "not every recording analysed"

[ -f "$work/client/config/config.xml" ] || fail "no config/config.xml"
[ -f "$work/client/Data/ClientsDB.xmmf" ] || fail "no Data/ClientsDB.xmmf"
cvds=$(find "$work/client/Data" -name '*.cvd' | wc -l)
[ "$cvds" -eq "$downloaded" ] || fail "expected $downloaded recordings below Data/, found $cvds"
while IFS= read -r f; do
  [ -f "${f%.cvd}.HDP" ] || fail "no beat file beside $f"
done < <(find "$work/client/Data" -name '*.cvd')
[ -z "$(find "$work/client" -name '*.part')" ] || fail "partial files left"

dump=$("$tool" db-dump --data-dir "$work/client")
known=$(grep -o '"RR":[0-9]*' <<<"$dump" | grep -vc '"RR":65535' || true)
[ "$known" -gt 0 ] || fail "db-dump shows no heart rate values"
echo "records with a measured RR: $known"

out=$("$tool" sync --data-dir "$work/client" --server "$url" --login demo --password demo 2>/dev/null)
echo "second run: $out"
[ "$(field downloaded "$out")" -eq 0 ] || fail "the second run downloaded again"

# --reload-all: a recording spoilt on disk stays as it is without it, and
# every recording is fetched again with it.
sums() { (cd "$work/client/Data" && find . -name '*.cvd' -print0 | sort -z | xargs -0 sha256sum); }
sums >"$work/first.sums"
spoilt=$(find "$work/client/Data" -name '*.cvd' | sort | head -n 1)
printf 'spoilt' >"$spoilt"
out=$("$tool" sync --data-dir "$work/client" --server "$url" --login demo --password demo 2>/dev/null)
echo "run without --reload-all: $out"
[ "$(field downloaded "$out")" -eq 0 ] || fail "a run without --reload-all downloaded"
[ "$(cat "$spoilt")" = spoilt ] || fail "a run without --reload-all replaced a recording on disk"
touch -d '-2 seconds' "$work/marker"
out=$("$tool" sync --data-dir "$work/client" --server "$url" --login demo --password demo --reload-all 2>"$work/reload.err")
echo "run with --reload-all: $out"
[ "$(field records "$out")" -eq "$records" ] || fail "--reload-all changed the record count"
[ "$(field downloaded "$out")" -eq "$downloaded" ] || fail "--reload-all did not download everything again"
[ "$(field analysed "$out")" -eq "$downloaded" ] || fail "--reload-all did not analyse everything again"
[ "$(field failed "$out")" -eq 0 ] || fail "--reload-all downloads failed"
fresh=$(find "$work/client/Data" -name '*.cvd' -newer "$work/marker" | wc -l)
[ "$fresh" -eq "$downloaded" ] || fail "--reload-all rewrote $fresh of $downloaded recordings"
sums | cmp -s - "$work/first.sums" || fail "recordings after --reload-all differ from the first run's"
[ -z "$(find "$work/client" -name '*.part')" ] || fail "partial files left after --reload-all"
known2=$("$tool" db-dump --data-dir "$work/client" | grep -o '"RR":[0-9]*' | grep -vc '"RR":65535' || true)
[ "$known2" -eq "$known" ] || fail "--reload-all left $known2 measured records, before $known"
out=$("$tool" sync --data-dir "$work/client" --server "$url" --login demo --password demo 2>/dev/null)
echo "run after --reload-all: $out"
[ "$(field downloaded "$out")" -eq 0 ] || fail "the run after --reload-all downloaded again"

if "$tool" sync --data-dir "$work/client" --server "$url" --login demo --password wrong >"$work/bad.out" 2>"$work/bad.err"; then
  fail "a wrong password succeeded"
fi
grep -q "You have entered an invalid username or password." "$work/bad.err" || fail "no sign-in message"

# The password kept off the command line: from CORVENA_PASSWORD, else one
# line of standard input; --password wins over both; none at all is an error.
unset CORVENA_PASSWORD
sync_nopass() { "$tool" sync --data-dir "$work/client" --server "$url" --login demo "$@"; }
out=$(CORVENA_PASSWORD=demo sync_nopass </dev/null 2>"$work/env.err") || fail "password from the environment: $(cat "$work/env.err")"
[ "$(field downloaded "$out")" -eq 0 ] || fail "password from the environment: $out"
out=$(echo demo | sync_nopass 2>"$work/stdin.err") || fail "password from standard input: $(cat "$work/stdin.err")"
[ "$(field downloaded "$out")" -eq 0 ] || fail "password from standard input: $out"
printf 'demo\r\n' | sync_nopass >/dev/null 2>"$work/crlf.err" || fail "password line ending in CR LF: $(cat "$work/crlf.err")"
out=$(CORVENA_PASSWORD=wrong sync_nopass --password demo 2>/dev/null </dev/null) || fail "--password did not win over the environment"
if echo wrong | sync_nopass >/dev/null 2>"$work/stdinbad.err"; then fail "a wrong password on standard input succeeded"; fi
grep -q "You have entered an invalid username or password." "$work/stdinbad.err" || fail "standard input was not used"
for input in /dev/null "$work/empty-line"; do
  echo >"$work/empty-line"
  rc=0
  sync_nopass >"$work/none.out" 2>"$work/none.err" <"$input" || rc=$?
  [ "$rc" -eq 1 ] || fail "no password ($input): exit status $rc, not 1"
  grep -q "no password: set CORVENA_PASSWORD or write it on standard input" "$work/none.err" ||
    fail "no clear message without a password ($input): $(cat "$work/none.err")"
  ! grep -q "signing in" "$work/none.err" || fail "signed in without a password ($input)"
done
"$tool" sync --help | grep -q "CORVENA_PASSWORD" || fail "sync --help does not name CORVENA_PASSWORD"
echo "e2e_sync: ok"
