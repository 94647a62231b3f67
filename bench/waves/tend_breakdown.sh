#!/bin/sh
# Splits the T-end error of a wave-harness trace (wave-harness QTDB RATE
# TRACE.tsv) into its two sources: where the T peak was placed and how far
# the end lies from that peak. Prints, per rule that placed the end, the
# T-peak error and the end-minus-peak error (mean +- SD, ms), then the T-end
# error of the beats whose peak lies within 40 ms of the cardiologist's and
# of the others. An end rule can only mend the second column; beats in the
# last line need a better peak.
#
# Usage: bench/waves/tend_breakdown.sh TRACE.tsv
set -eu
awk -F'\t' '
NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
{
    p = $(col["tpeak_ms"]); e = $(col["tend_ms"]); r = $(col["tend_rule"])
    if (p == "-" || e == "-") next
    p += 0; e += 0; d = e - p
    n[r]++; sp[r] += p; spp[r] += p * p; sd[r] += d; sdd[r] += d * d
    if (p > -40 && p < 40) { ni++; si += e; sii += e * e } else { no++; so += e; soo += e * e }
}
function sdev(s, ss, k) { return k > 1 ? sqrt(ss / k - (s / k) ^ 2) : 0 }
END {
    printf "%-24s %5s  %-16s %-16s\n", "end rule", "beats", "T peak", "end - peak"
    for (r in n)
        printf "%-24s %5d  %+6.1f +- %5.1f  %+6.1f +- %5.1f\n", r, n[r], sp[r] / n[r], sdev(sp[r], spp[r], n[r]),
               sd[r] / n[r], sdev(sd[r], sdd[r], n[r])
    if (ni) printf "T end, peak within 40 ms: %+.1f +- %.1f (%d)\n", si / ni, sdev(si, sii, ni), ni
    if (no) printf "T end, peak further off:  %+.1f +- %.1f (%d)\n", so / no, sdev(so, soo, no), no
}' "$1"
