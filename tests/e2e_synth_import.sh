#!/usr/bin/env bash
# synth and import-wfdb write recordings that cvd-info reads back.
set -euo pipefail
tool=${CORVENA_TOOL:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" synth --out "$work/s.cvd" --channels 9 --rate 512 --seconds 90 --hr 60 --pvc-every 6 \
  --start "01.02.2025 10:30" --regnum 77 --truth "$work/s.csv"
info=$("$tool" cvd-info "$work/s.cvd")
expected='{"MeasFreq":512,"Entry":"Cable","ChannelCount":9,"RangeTimeCount":46080,"MaxDataValue":2048,"StartDateTime":"2025-02-01T10:30:00","RegNum":77,"RangeInMinutes":1}'
[ "$info" = "$expected" ] || fail "synth: cvd-info gave $info"
[ "$(head -n1 "$work/s.csv")" = "time_count,symbol,p_onset,qrs_onset,qrs_end,t_end" ] || fail "truth header"
beats=$(($(wc -l <"$work/s.csv") - 1))
[ "$beats" -ge 80 ] && [ "$beats" -le 95 ] || fail "synth: $beats beats in 90 s at 60 bpm"
grep -q '^[0-9]*,V,,[0-9]*,[0-9]*,[0-9]*$' "$work/s.csv" || fail "no V beat in the truth"

"$tool" synth --out "$work/f.cvd" --channels 1 --seconds 10
"$tool" cvd-info "$work/f.cvd" | grep -q '"Entry":"FingerElectrode","ChannelCount":1' || fail "one channel is a finger lead"

if ! "$tool" synth --out "$work/x.cvd" --rate 300 2>"$work/err"; then
  grep -q "^corvena-tool: A recorder samples at 128, 256, 512, 1024 or 2048 Hz, not 300$" "$work/err" || fail "rate error: $(cat "$work/err")"
else
  fail "rate 300 accepted"
fi

record=${CORVENA_SHARED_DATA:-}/mitdb/101
if [ -f "$record.hea" ]; then
  "$tool" import-wfdb "$record" --out "$work/101.cvd" --rate 256 --entry finger --annotations "$work/101.csv"
  info=$("$tool" cvd-info "$work/101.cvd")
  case "$info" in
    *'"MeasFreq":256,"Entry":"FingerElectrode","ChannelCount":2,'*'"StartDateTime":"2000-01-01T00:00:00"'*) ;;
    *) fail "import: cvd-info gave $info" ;;
  esac
  [ "$(wc -l <"$work/101.csv")" -eq 1865 ] || fail "import: annotation lines"
else
  echo "no PhysioNet records; import part skipped"
fi
echo ok
