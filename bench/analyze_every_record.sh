#!/bin/sh
# Imports every PhysioNet record under the shared data folder (mitdb, nstdb,
# qtdb) at 256 and 512 samples/s and analyses it as the download does.
# Prints one line per record and rate (beats found, fillers, seconds) and
# exits non-zero when any import or analysis fails.
#
# Usage: bench/analyze_every_record.sh [DATA_DIR] [RATE...]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVENA_BUILD_REL:-$root/build-rel}
data=${1:-${CORVENA_SHARED_DATA:-$root/../shared/data}}
[ $# -gt 0 ] && shift
rates=${*:-256 512}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target corvena-tool >/dev/null || exit 1
tool=$build/tools/corvena-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

failed=0
total=0
for hea in "$data"/mitdb/*.hea "$data"/nstdb/*.hea "$data"/qtdb/*.hea; do
    [ -f "$hea" ] || continue
    rec=${hea%.hea}
    name=$(basename "$(dirname "$rec")")/$(basename "$rec")
    for rate in $rates; do
        total=$((total + 1))
        if ! "$tool" import-wfdb "$rec" --out "$work/r.cvd" --rate "$rate" >/dev/null 2>"$work/err"; then
            failed=$((failed + 1))
            printf '%s %s import failed: %s\n' "$name" "$rate" "$(head -c 200 "$work/err")"
            continue
        fi
        start=$(date +%s.%N)
        if ! "$tool" analyze "$work/r.cvd" --beats "$work/b.csv" >/dev/null 2>"$work/err"; then
            failed=$((failed + 1))
            printf '%s %s analyze failed: %s\n' "$name" "$rate" "$(head -c 200 "$work/err")"
            continue
        fi
        end=$(date +%s.%N)
        awk -F, -v n="$name" -v r="$rate" -v s="$start" -v e="$end" \
            '{ if ($2 == 4) f++; else b++ } END { printf "%s %s beats=%d fillers=%d seconds=%.2f\n", n, r, b, f, e - s }' \
            "$work/b.csv"
    done
done
printf 'records analysed: %d, failures: %d\n' "$total" "$failed"
[ "$failed" -eq 0 ]
