#!/bin/sh
# Writes a fingerprint of what `corvena-tool analyze` gives (--beats, --hdp
# and --json without its run time) for the shared PhysioNet records at 256
# and 512 samples/s and for synthetic recordings (1, 3 and 9 channels,
# 128 ... 2048 samples/s, normal and fast rhythms, noise), one line per
# recording and output. Two fingerprint files from two builds are compared
# with `diff`: a change meant to leave the outputs alone must give none.
#
# Usage: bench/compare_outputs.sh TOOL OUT.txt [INPUT_CACHE_DIR]
#   TOOL   the corvena-tool binary to run
#   OUT    fingerprint file to write
#   INPUT_CACHE_DIR  imported and synthetic recordings are kept here between
#          runs (default: a folder under /tmp), since they do not depend on
#          the detector
set -u
tool=$(realpath "$1")
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
data=${CORVENA_SHARED_DATA:-$root/../shared/data}
cache=${3:-${TMPDIR:-/tmp}/corvena-compare-inputs}
mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Inputs: imports come from the tool under test too, but import does not
# depend on the detector; the cache keeps them from the first run.
for hea in "$data"/mitdb/*.hea "$data"/nstdb/118e*.hea; do
    [ -f "$hea" ] || continue
    rec=${hea%.hea}
    for rate in 256 512; do
        f="$cache/$(basename "$rec")_$rate.cvd"
        [ -f "$f" ] || "$tool" import-wfdb "$rec" --out "$f" --rate "$rate" >/dev/null 2>&1 || echo "import failed: $rec $rate" >&2
    done
done
for ch in 1 3 9; do
    for rate in 128 256 512 1024 2048; do
        for hr in 70 130 190 240; do
            f="$cache/synth_${ch}_${rate}_${hr}.cvd"
            [ -f "$f" ] || "$tool" synth --out "$f" --rate "$rate" --seconds 200 --channels "$ch" --hr "$hr" \
                --pvc-every 4 --noise 0.05 --seed 11 >/dev/null 2>&1 || echo "synth failed: $f" >&2
        done
        f="$cache/noisy_${ch}_${rate}.cvd"
        [ -f "$f" ] || "$tool" synth --out "$f" --rate "$rate" --seconds 200 --channels "$ch" --hr 220 \
            --pvc-every 2 --noise 0.35 --seed 5 >/dev/null 2>&1 || echo "synth failed: $f" >&2
    done
done

: >"$out"
for f in "$cache"/*.cvd; do
    name=$(basename "$f" .cvd)
    cp "$f" "$work/r.cvd"
    for mode in "" "--no-filter" "--no-measure"; do
        rm -f "$work/b.csv" "$work/r.HDP" "$work/j.txt"
        # Run in the work folder: the JSON names the file as given.
        if (cd "$work" && "$tool" analyze r.cvd --beats b.csv --hdp r.HDP --json $mode >j.txt 2>err); then
            b=$(md5sum <"$work/b.csv" | cut -c1-32)
            h=$(md5sum <"$work/r.HDP" | cut -c1-32)
            j=$(sed 's/"seconds":[0-9.e+-]*//' "$work/j.txt" | md5sum | cut -c1-32)
            printf '%s %s beats %s hdp %s json %s\n' "$name" "${mode:-default}" "$b" "$h" "$j" >>"$out"
        else
            printf '%s %s error %s\n' "$name" "${mode:-default}" "$(head -c 120 "$work/err")" >>"$out"
        fi
    done
done
echo "$(wc -l <"$out") outputs fingerprinted in $out"
