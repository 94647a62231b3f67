// Rhythm of each channel, the high-rate mode, and the merge of trusted
// channels' candidates into the common chain.
#include "analysis/QrsCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "analysis/DetMath.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

using detmath::EnsureRange;
using detmath::SRatio;

// ---- rhythm of a channel ----

void ThxMarkaBeatDetectorObject::AnalyseChannelRhythm(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ThxDetExtremumParamRec& dp = ch.rDetParams;
    const ThxDetBeatRec& b = fBeatRec;
    // Every call rebuilds the interval histogram and the rhythm results from nothing, so a channel
    // with no accepted candidate ends with zero rhythm values; rMinPP and rMaxPP still receive the
    // start bounds below.
    for (int32_t& v : dp.rDiagram) v = 0;
    dp.rAvgPP = dp.rRhytmPP = dp.rRhytmCount = dp.rMinPP = dp.rMaxPP = 0;
    const int32_t rrMin = b.rProcRRMin;

    // 1. Start values.
    int32_t hm = dp.rBaseDetValue;
    // With no usable stored strength, the start strength is the mean of the candidates above 3,
    // never below 3: peaks of 10, 20 and 2 give 30 / 2 = 15.
    if (hm < 3) {
        int64_t sum = 0;
        int32_t cnt = 0;
        for (PhxDetPeakRec p = ch.rFirstPeak; p; p = p->rNextPeak)
            if (p->rMaxValue > 3) {
                sum += p->rMaxValue;
                ++cnt;
            }
        hm = cnt > 0 ? std::max<int32_t>(3, static_cast<int32_t>(sum / cnt)) : 3;
    }
    // d is the time of the last accepted candidate and the base from which each gap m is measured;
    // it falls back to the first candidate.
    int32_t d = dp.rPredBaseTimeCount;
    if (d == 0 && ch.rFirstPeak) d = ch.rFirstPeak->rMaxTimeCount;
    int32_t e = dp.rPredPP;
    // With no stored prediction, the gaps between candidates stronger than a quarter of hm are
    // averaged. A gap not over rrMin is skipped without moving lastTC, so peaks at 0, 300, 320 and
    // 600 with rrMin 200 give gaps of 300 and 300 and e = 300. Fewer than two gaps fall back to
    // rPredRR.
    if (e == 0) {
        int64_t sum = 0;
        int32_t cnt = 0;
        if (ch.rFirstPeak) {
            int32_t lastTC = ch.rFirstPeak->rMaxTimeCount;
            for (PhxDetPeakRec p = ch.rFirstPeak->rNextPeak; p; p = p->rNextPeak) {
                if (!(SRatio(p->rMaxValue, hm) > 0.25)) continue;
                const int32_t gap = p->rMaxTimeCount - lastTC;
                if (gap > rrMin) {
                    sum += gap;
                    ++cnt;
                    lastTC = p->rMaxTimeCount;
                }
            }
        }
        e = cnt < 2 ? b.rPredRR : std::max<int32_t>(rrMin, static_cast<int32_t>(sum / cnt));
    }
    // g is the last candidate counted as a rhythm beat. It can lag behind d, and o compares the
    // span from g with the predicted interval e.
    int32_t g = dp.rRhytmLastTimeCount != 0 ? dp.rRhytmLastTimeCount : d;
    int64_t sumStrength = hm;
    int32_t nStrength = 1, mean = hm;
    int64_t c = 0;
    int32_t j = 0;
    int64_t intervalSum = 0;
    int32_t intervalCount = 0;
    // These start bounds stay in place when no interval is long enough to count, and they are
    // written out as they are.
    int32_t longest = rrMin, shortest = 2 * b.rRRMax;

    // 2. Walk the candidates from the last rhythm base on.
    for (PhxDetPeakRec p = ch.rFirstPeak; p; p = p->rNextPeak) {
        const int32_t l = p->rMaxTimeCount;
        if (l < d) continue;
        const int32_t r = p->rMaxValue;
        const int32_t m = l - d;
        const float o = SRatio(l - g, e);
        const float rho = SRatio(r, mean);
        bool accept = false;
        // A candidate closer than the minimal interval to the last accepted one is kept when its
        // span from g is about one predicted interval, which also counts a rhythm interval, or
        // when it is strong against the running mean.
        if (m < rrMin) {
            if (m < 0) {
                accept = false;
            } else if (o > 0.8 && o < 1.2) {
                accept = true;
                c += l - g;
                ++j;
                g = l;
            } else if (rho > 0.4) {
                accept = true;
                // A span past 2.3 predicted intervals restarts the rhythm at this candidate
                // without counting an interval.
                if (o > 2.3) g = l;
            }
        } else if (e < rrMin) {
            if (rho > 0.3) {
                accept = true;
                e = m;
            }
        } else {
            // w compares the gap with the prediction. A gap within 20% of it counts as one rhythm
            // interval when the candidate reaches a fifth of the mean strength.
            const float w = SRatio(m, e);
            if (w > 0.8 && w < 1.2) {
                if (rho > 0.2) {
                    accept = true;
                    c += m;
                    ++j;
                    g = l;
                }
            } else if (w >= 1.2) {
                accept = true;
                if (o > 1.8 && o < 2.08) {
                    c += l - g;
                    j += 2;
                    g = l;
                } else if (o > 2.8 && o < 3.08) {
                    c += DelphiRound((l - g) / 3.0);
                    j += 2;
                    g = l;
                } else {
                    // o2 measures against a prediction moved a third of the way toward the gap: m
                    // = 900 and e = 600 give 700.
                    const float o2 = SRatio(l - g, (m + 2 * e) / 3);
                    if (o2 < 1.2) {
                        c += m;
                        ++j;
                        g = l;
                    } else if (o2 > 1.8 && o2 < 2.08) {
                        c += l - g;
                        j += 2;
                        g = l;
                    } else if (o2 > 2.8 && o2 < 3.08) {
                        c += DelphiRound((l - g) / 3.0);
                        j += 2;
                        g = l;
                    }
                }
            } else {
                // An early candidate is dropped only when it is both weak (at most 0.3 of the
                // mean) and very early (at most 0.45 of the prediction).
                if (!(rho <= 0.3 && w <= 0.45)) {
                    accept = true;
                    if (o > 0.8 && o < 1.2) {
                        c += l - g;
                        ++j;
                        g = l;
                    }
                }
            }
        }
        if (!accept) continue;
        // 3.
        p->rCode = pnRS;
        sumStrength += r;
        ++nStrength;
        // The running mean includes the start strength hm as its first term and is held at 3 or
        // more.
        mean = std::max(3, DelphiRound(static_cast<double>(sumStrength) / nStrength));
        // Only gaps longer than three quarters of the minimal interval move the prediction, by a
        // third each time: m = 800 and e = 700 give (800 + 1400) / 3 = 733.
        if (m > (3 * rrMin) / 4) {
            e = (m + 2 * e) / 3;
            longest = std::max(longest, m);
            shortest = std::min(shortest, m);
            intervalSum += m;
            ++intervalCount;
        }
        if (m > 1) {
            // The gap is scaled to 48 bins over rRRMax: a gap of half rRRMax lands in bin 24. Gaps
            // at or above rRRMax are capped at bin 47.
            const int32_t bin = std::min(47, DelphiRound(static_cast<double>(m) / b.rRRMax * 48.0));
            ++dp.rDiagram[std::max(0, bin)];
        }
        d = l;
    }

    // 4. Results.
    dp.rPredBaseTimeCount = d;
    dp.rPredPP = e;
    dp.rBaseDetValue = std::max(3, DelphiRound(static_cast<double>(sumStrength) / nStrength));
    if (intervalCount > 2) dp.rAvgPP = DelphiRound(static_cast<double>(intervalSum) / intervalCount);
    // The rhythm is kept when more than two rhythm intervals were counted, or when every counted
    // interval was a rhythm interval. Otherwise it is cleared, so the next call restarts from the
    // stored base.
    if (j > 2 || (j > 0 && j == intervalCount)) {
        dp.rRhytmPP = DelphiRound(static_cast<double>(c) / j);
        dp.rRhytmCount = j;
        dp.rRhytmLastTimeCount = g;
    } else {
        dp.rRhytmPP = dp.rRhytmCount = dp.rRhytmLastTimeCount = 0;
    }
    dp.rMinPP = shortest;
    dp.rMaxPP = longest;
}

int32_t ThxMarkaBeatDetectorObject::RhythmScore(int32_t aChannelNo) const
{
    const ThxDetExtremumParamRec& dp = Channel(aChannelNo).rDetParams;
    const int32_t sinRR = fBeatRec.rSinRR;
    // The accepted bin range is 0.8 to 1.2 of the sinus interval scaled by fhhRRMax. It widens
    // downward or upward when the channel's own rhythm interval lies on that side.
    int32_t lo = DelphiRound(0.8 * fhhRRMax * sinRR);
    int32_t hi = DelphiRound(1.2 * fhhRRMax * sinRR);
    if (dp.rRhytmCount >= 1 && dp.rRhytmPP >= 1) {
        if (dp.rRhytmPP < sinRR) lo = DelphiRound(0.8 * fhhRRMax * dp.rRhytmPP);
        if (dp.rRhytmPP > sinRR) hi = DelphiRound(1.2 * fhhRRMax * dp.rRhytmPP);
    }
    int64_t all = 0, in = 0;
    // Bins are numbered 1 ... 48.
    for (int32_t bin = 1; bin <= 48; ++bin) {
        const int32_t v = dp.rDiagram[bin - 1];
        all += v;
        if (sinRR >= 1 && bin >= lo && bin <= hi) in += v;
    }
    // The result is the percentage of histogram entries inside the range; it is -1 when the
    // histogram is empty.
    if (all == 0) return -1;
    return DelphiRound(100.0 * static_cast<double>(in) / static_cast<double>(all));
}

int32_t ThxMarkaBeatDetectorObject::MultiChannelShare(int32_t aChannelNo) const
{
    // The result is the percentage of common candidates enabled in this channel that are also
    // enabled in another. For example, 8 of 10 gives 80, and -1 means the channel has none.
    int32_t total = 0, multi = 0;
    for (PhxDetPeakRec p = fBeatRec.rFirstPeak; p; p = p->rNextPeak) {
        if (!ChannelEnabled(*p, aChannelNo)) continue;
        ++total;
        if (EnableChannelCount(*p) > 1) ++multi;
    }
    if (total == 0) return -1;
    return DelphiRound(100.0 * multi / total);
}

void ThxMarkaBeatDetectorObject::InitialRhythm()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t k = AnalysedLeadCount();
    b.rRhytmChCount = 0;
    int32_t chosen = 0, bestCount = 0;
    // The channel with the most rhythm intervals is chosen, and the lower-numbered one wins ties
    // because the comparison is strict. Each channel with a rhythm interval is counted and has its
    // score reset.
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
        if (dp.rRhytmPP >= 1) {
            ++b.rRhytmChCount;
            dp.rSNIndex = 0;
        }
        if (dp.rRhytmCount > bestCount) {
            bestCount = dp.rRhytmCount;
            chosen = i;
        }
    }
    if (chosen == 0) {
        // Channels whose mean intervals agree pairwise.
        uint32_t agree = 0;
        auto ratio = [](int32_t x, int32_t y) { return SRatio(std::min(x, y), std::max(x, y)); };
        // Bits 1 to k mark channels whose mean interval is within 0.8 to 1.2 of another's and
        // within the bounds against the sinus interval; the lowest marked channel is then taken.
        for (int32_t i = 1; i <= k; ++i)
            for (int32_t j = i + 1; j <= k; ++j) {
                const int32_t ai = Channel(i).rDetParams.rAvgPP, aj = Channel(j).rDetParams.rAvgPP;
                if (ai <= 0 || aj <= 0) continue;
                const float r1 = ratio(ai, aj), r2 = ratio(ai, b.rSinRR);
                if (r1 >= 0.8 && r1 <= 1.2 && r2 >= 0.7 && r2 <= 2.1) agree |= (1u << i) | (1u << j);
            }
        for (int32_t i = 1; i <= k && chosen == 0; ++i)
            if (agree & (1u << i)) chosen = i;
    }
    if (chosen == 0) return;
    ThxDetChannelData& ch = Channel(chosen);
    // The rhythm interval is preferred, and the mean interval is used when no rhythm was found.
    const int32_t rr = ch.rDetParams.rRhytmPP != 0 ? ch.rDetParams.rRhytmPP : ch.rDetParams.rAvgPP;
    // A rhythm interval of 0 would later divide; keep the defaults then.
    if (rr > 0) b.rSinRR = b.rPredRR = rr;
    int32_t looked = 0, sum = 0;
    // Up to 16 candidates are looked at. Only those above 6 add to the sum, but all count in the
    // divisor, so weak candidates lower the mean.
    for (PhxDetPeakRec p = ch.rFirstPeak; p && looked < 16; p = p->rNextPeak) {
        ++looked;
        if (p->rMaxValue > 6) sum += p->rMaxValue;
    }
    // The quotient can be 0 for a few weak candidates; strengths divide by
    // this value, so a zero leaves the start value in place.
    if (looked > 4 && sum > 0 && sum / looked > 0) b.rPredDetMax = sum / looked;
}

// ---- channel merge ----

void ThxMarkaBeatDetectorObject::InsertChannelPeaks(int32_t aChannelNo, bool aMergeOnly, bool aRhythmMarkedOnly)
{
    // Each candidate the common chain takes as new is recorded in fAddedPeaks; aMergeOnly is
    // passed on unchanged.
    for (PhxDetPeakRec p = Channel(aChannelNo).rFirstPeak; p; p = p->rNextPeak) {
        if (aRhythmMarkedOnly && p->rCode != pnRS) continue;
        PhxDetPeakRec added = InsertCommonPeak(*p, aMergeOnly);
        if (added) fAddedPeaks.push_back(added);
    }
}

void ThxMarkaBeatDetectorObject::UseRhythmChannel(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ch.rDetParams.rChCode = 2;
    // Channel n owns bit n - 1 of the portion map.
    fPortionOnChannelMap |= 1 << (aChannelNo - 1);
    fPortionLeadChannelID = aChannelNo;
    InsertChannelPeaks(aChannelNo, false, true);
}

void ThxMarkaBeatDetectorObject::ClearCommonChannelBits()
{
    for (PhxDetPeakRec p = fBeatRec.rFirstPeak; p; p = p->rNextPeak) p->rDetChannelMap = 0;
}

void ThxMarkaBeatDetectorObject::RemoveSingleChannelPeaks(int32_t aChannelNo)
{
    // Only candidates seen in this channel alone are removed. The next link is saved first because
    // RemoveCommonPeak takes p out of the chain, and the fAddedPeaks entry is dropped so that list
    // never names a removed candidate.
    const uint16_t bit = static_cast<uint16_t>(1u << (aChannelNo - 1));
    PhxDetPeakRec p = fBeatRec.rFirstPeak;
    while (p) {
        PhxDetPeakRec next = p->rNextPeak;
        if (p->rDetChannelMap == bit) {
            for (auto it = fAddedPeaks.begin(); it != fAddedPeaks.end(); ++it)
                if (*it == p) {
                    fAddedPeaks.erase(it);
                    break;
                }
            RemoveCommonPeak(p);
        }
        p = next;
    }
}

void ThxMarkaBeatDetectorObject::InsertSyntheticPeaks()
{
    // No channel carries a signal: candidates without channel bits every
    // 2 s keep the beat table filled with code-4 beats.
    const ThxDetBeatRec& b = fBeatRec;
    // Fillers stop at the signal's end, and also half of 2 s before the first channel's processing
    // position. Each filler spans 3 * rSmallStep on both sides of its time.
    const int32_t limit = std::min(fSignalFinishTimeCount, fList.front()->rDetParams.rProcTimeCount - b.rTime2sec / 2);
    const int32_t half = 3 * b.rSmallStep;
    // On the 2 s grid after the last beat, from the first filler whose
    // samples are still in the ring: older ones would only be let go again.
    int32_t t = b.rPredBeatTimeCount + b.rTime2sec;
    const int32_t oldest = OldestUsableTimeCount() + half;
    // The first filler time is rounded up onto the grid. With t = 1000, oldest = 2500 and a 1000
    // step, (1500 + 999) / 1000 = 2 steps gives t = 3000.
    if (t < oldest && b.rTime2sec > 0) t += (oldest - t + b.rTime2sec - 1) / b.rTime2sec * b.rTime2sec;
    for (; t <= limit; t += b.rTime2sec) {
        ThxDetPeakRec p{};
        p.rStartTimeCount = t - half;
        p.rMaxTimeCount = t;
        p.rFinishTimeCount = t + half;
        p.rStartEntry = EntryByTimeCount(p.rStartTimeCount);
        p.rMaxEntry = EntryByTimeCount(t);
        p.rFinishEntry = EntryByTimeCount(p.rFinishTimeCount);
        PhxDetPeakRec added = InsertCommonPeak(p, false);
        if (added) fAddedPeaks.push_back(added);
    }
}

bool ThxMarkaBeatDetectorObject::IntervalPatternClear(const ThxDetChannelData& aCh) const
{
    const ThxDetExtremumParamRec& dp = aCh.rDetParams;
    const ThxDetBeatRec& b = fBeatRec;
    // A channel whose shortest interval is above 0.7 of the sinus interval counts as clear at
    // once.
    if (!(dp.rMinPP <= 0.7 * b.rSinRR)) return true;
    // Otherwise the histogram is read up to the bin of the mean interval plus one. The pattern is
    // not clear when more than two bins hold several entries, or when any bin holds exactly one.
    const int32_t lastBin = std::min(47, DelphiRound(static_cast<double>(dp.rAvgPP) / b.rRRMax * 48.0)) + 1;
    int32_t above1 = 0;
    bool one = false;
    for (int32_t bin = 1; bin <= std::min(48, lastBin); ++bin) {
        const int32_t v = dp.rDiagram[bin - 1];
        if (v > 1) ++above1;
        if (v == 1) one = true;
    }
    return !(above1 > 2 || one);
}

void ThxMarkaBeatDetectorObject::SetHFMode(bool aOn)
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t f = fMeasFreq;
    b.rHFMode = aOn;
    if (aOn) {
        // High-rate mode halves the minimal processing interval and the rhythm and R-T minimums.
        b.rProcRRMin = b.rRRMin / 2;
        b.rRhytmRRMin = DelphiRound(0.2 * f);
        b.rMinRT = DelphiRound(0.08 * f);
    } else {
        b.rProcRRMin = b.rRRMin;
        b.rRhytmRRMin = DelphiRound(0.4 * f);
        b.rMinRT = DelphiRound(0.16 * f);
    }
    SetDetMarkaDelta();
    // Recompute the last three portions of energy and quality with the new
    // span, then redo the candidates of the last two.
    fMarkaProcEntry = fSavedMarkaProcEntry3;
    fMarka2ProcEntry = fSavedMarka2ProcEntry3;
    for (int32_t i = 0; i < 3; ++i) ComputeEnergyAndQuality();
    const int32_t k = AnalysedLeadCount();
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ch.rDetParams = ch.rSavedDetParams2;
        ClearSmallState(ch);
        ch.rDetParams.rInPeak = false;
        const int32_t from = ch.rDetParams.rProcTimeCount;
        // Release the channel's candidates from the restored position on.
        PhxDetPeakRec p = ch.rPeakRec.rPredPeak;
        while (p && p->rMaxTimeCount >= from) {
            PhxDetPeakRec pred = p->rPredPeak;
            if (pred) pred->rNextPeak = nullptr;
            else ch.rFirstPeak = nullptr;
            p->rPredPeak = p->rNextPeak = nullptr;
            fPeakPool->ReleaseRec(p);
            if (ch.rDetParams.rPeakCount > 0) --ch.rDetParams.rPeakCount;
            p = pred;
        }
        ch.rPeakRec.rPredPeak = p;
    }
    // The second rhythm pass starts from the base and prediction the first pass stored.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 1; i <= k; ++i) ExtractChannelPeaks(i);
        for (int32_t i = 1; i <= k; ++i) AnalyseChannelRhythm(i);
    }
}

void ThxMarkaBeatDetectorObject::MergeChannels()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t f = fMeasFreq;
    const int32_t k = AnalysedLeadCount();
    if (k == 0) return;
    b.rCurrentOnChMap = fPortionOnChannelMap;
    fPortionLeadChannelID = 0;
    fPortionOnChannelMap = 0;

    // 2. High-rate mode. At least one channel must agree even for a single
    // analysed channel, so that the mode does not flip every portion.
    const int32_t needed = std::max(1, k - 1);
    if (!b.rHFMode) {
        // At 500 Hz, the limit to switch on is 214 samples (a rate above 140 per minute), and the
        // limit to switch off is 273 (below 110 per minute). The gap between the two keeps the
        // mode from toggling.
        const int32_t lim = DelphiRound(3.0 * f / 7.0);
        int32_t cnt = 0;
        for (int32_t i = 1; i <= k; ++i) {
            const ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
            if ((dp.rAvgPP > 0 && dp.rAvgPP < lim) || (dp.rRhytmPP > 0 && dp.rRhytmPP < lim)) ++cnt;
        }
        if (cnt >= needed) SetHFMode(true);
    } else {
        const int32_t lim = DelphiRound(6.0 * f / 11.0);
        int32_t cnt = 0;
        for (int32_t i = 1; i <= k; ++i)
            if (Channel(i).rDetParams.rAvgPP > lim) ++cnt;
        if (cnt >= needed) SetHFMode(false);
    }

    // 3. Noise and rhythm screening.
    b.rMaxPeakCount = 0;
    b.rRhytmChCount = 0;
    int32_t best = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetExtremumParamRec& dp = ch.rDetParams;
        if (ch.rCandidatePortionMean > 60) b.rMaxPeakCount += 70;
        // A noisy channel loses its rhythm. A busy or weak one keeps a third plus one: 9 intervals
        // become 4.
        if (NoiseDifLength(ch) > 33) dp.rRhytmCount = 0;
        else if (ch.rCandidatePortionMean > 41 || dp.rBaseDetValue < 15) dp.rRhytmCount = dp.rRhytmCount / 3 + 1;
        dp.rSNIndex = 0;
        dp.rChCode = 0;
        if (dp.rRhytmCount >= 2) {
            ++b.rRhytmChCount;
            dp.rSNIndex = RhythmScore(i);
            // A later channel replaces the best only with at least two more rhythm intervals, so
            // the earlier channel wins near ties.
            if (best == 0 || dp.rRhytmCount > Channel(best).rDetParams.rRhytmCount + 1) best = i;
        }
    }

    auto ppRatio = [&](int32_t i) { return SRatio(Channel(i).rDetParams.rRhytmPP, b.rSinRR); };
    // relDiff is the difference as a share of the larger value, 1 when both are zero: 600 and 660
    // give 0.09.
    auto relDiff = [](int32_t x, int32_t y) {
        const int32_t mx = std::max(x, y);
        return mx == 0 ? 1.0f : SRatio(std::abs(x - y), mx);
    };

    bool noRhythm = b.rRhytmChCount == 0;
    if (b.rRhytmChCount >= 2) {
        // 4. Several rhythm channels.
        const int32_t firstBest = best;
        const float ratio = ppRatio(best);
        // A best channel whose interval is far from the sinus interval and rests on few intervals
        // gives way to the rhythm channel whose ratio is nearest 1.
        if ((ratio < 0.7 || ratio > 1.6) && Channel(best).rDetParams.rRhytmCount <= 4) {
            float nearest = 0;
            int32_t sel = 0;
            for (int32_t i = 1; i <= k; ++i) {
                if (Channel(i).rDetParams.rRhytmCount < 2) continue;
                const float dist = std::abs(ppRatio(i) - 1.0f);
                if (sel == 0 || dist < nearest) {
                    nearest = dist;
                    sel = i;
                }
            }
            if (sel > 0) best = sel;
        }
        UseRhythmChannel(best);
        const ThxDetExtremumParamRec& bd = Channel(best).rDetParams;
        const ThxDetExtremumParamRec& fd = Channel(firstBest).rDetParams;
        for (int32_t i = 1; i <= k; ++i) {
            if (i == best) continue;
            ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
            if (dp.rRhytmPP >= 1) {
                const float delta = relDiff(bd.rRhytmPP, dp.rRhytmPP);
                // Channels within 36% of the chosen rhythm, or with a full score, join the trusted
                // map. The insert flag decides between a full insert and a merge-only one.
                if (delta < 0.36 || dp.rSNIndex == 100) {
                    dp.rChCode = 2;
                    fPortionOnChannelMap |= 1 << (i - 1);
                }
                const bool insert = delta < 0.05 || fd.rSNIndex < 100 || dp.rSNIndex == 100 ||
                                    dp.rRhytmCount >= fd.rRhytmCount - 1;
                InsertChannelPeaks(i, !insert, true);
            } else {
                InsertChannelPeaks(i, true, true);
            }
        }
        // When the chosen channel's score is below 100 and it skipped candidates, its unmarked
        // candidates are merged only.
        if (bd.rSNIndex < 100 && bd.rSkipPeakCount > 0) {
            for (PhxDetPeakRec p = Channel(best).rFirstPeak; p; p = p->rNextPeak)
                if (p->rCode != pnRS) InsertCommonPeak(*p, true);
        }
    } else if (b.rRhytmChCount == 1) {
        // 5. One rhythm channel.
        ThxDetExtremumParamRec& bd = Channel(best).rDetParams;
        bd.rSNIndex = RhythmScore(best);
        const float diff = relDiff(b.rSinRR, bd.rRhytmPP);
        // The single rhythm channel is refused when its interval lies beyond the rhythm bounds and
        // differs enough from the sinus interval; a short interval needs less difference when its
        // score is imperfect.
        const bool reject = (bd.rRhytmPP > b.rRhytmRRMax && diff > 0.15) ||
                            (bd.rRhytmPP < b.rRhytmRRMin && (diff > 0.3 || (diff > 0.1 && bd.rSNIndex < 100)));
        if (reject) {
            noRhythm = true;
        } else {
            UseRhythmChannel(best);
            for (int32_t i = 1; i <= k; ++i) {
                if (i == best) continue;
                ThxDetChannelData& ch = Channel(i);
                // Other channels with too short a minimal interval, or with busy candidates, are
                // merged only; the rest are inserted and coded 3.
                if (ch.rDetParams.rMinPP < std::min(b.rRhytmRRMin, DelphiRound(0.6 * b.rSinRR)) || ch.rCandidatePortionMean > 60) {
                    InsertChannelPeaks(i, true, true);
                } else {
                    InsertChannelPeaks(i, false, true);
                    ch.rDetParams.rChCode = 3;
                }
            }
        }
    }
    if (!noRhythm) return;

    // 6. No usable rhythm.
    int32_t code3 = 0, only = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        // Without a rhythm, quiet channels are trusted and inserted, while noisy ones are coded 4
        // and taken off the map.
        if (NoiseDifLength(ch) <= 33) {
            ch.rDetParams.rChCode = 3;
            fPortionOnChannelMap |= 1 << (i - 1);
            InsertChannelPeaks(i, false, true);
            ++code3;
            only = i;
        } else {
            ch.rDetParams.rChCode = 4;
            fPortionOnChannelMap &= ~(1 << (i - 1));
        }
    }
    // Quiet channels without a single candidate (a flat line, a recording
    // past its end) carry no signal either: fill them like noisy ones.
    bool anyCandidate = false;
    for (int32_t i = 1; i <= k; ++i)
        if (Channel(i).rDetParams.rChCode == 3 && Channel(i).rFirstPeak) anyCandidate = true;
    if (code3 == 0 || !anyCandidate) {
        fPortionOnChannelMap = 0;
        InsertSyntheticPeaks();
        fPortionLeadChannelID = 0;
        return;
    }
    if (code3 == 1) {
        ThxDetChannelData& ch = Channel(only);
        // A single quiet channel that skipped more than half its candidates (at least 3) is not
        // trusted. One with fewer than 41 candidates leads alone.
        if (ch.rDetParams.rSkipPeakCount > std::max(2, ch.rDetParams.rPeakCount / 2)) {
            fPortionOnChannelMap = 0;
            ClearCommonChannelBits();
            fPortionLeadChannelID = 0;
            return;
        }
        if (ch.rDetParams.rPeakCount < 41) {
            fPortionLeadChannelID = only;
            return;
        }
        // Once demoted, no channel is coded 3, so the share loop leaves bestShare at -1 and the
        // bits are cleared below.
        ch.rDetParams.rChCode = 4;
        fPortionOnChannelMap &= ~(1 << (only - 1));
    }
    // Share rule: trust the channels whose candidates other channels see too.
    int32_t bestShare = -1, bestCh = 0, at100 = 0, ch100 = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
        if (dp.rChCode != 3) continue;
        dp.rSNIndex = MultiChannelShare(i);
        if (dp.rSNIndex > bestShare) {
            bestShare = dp.rSNIndex;
            bestCh = i;
        }
        if (dp.rSNIndex == 100) {
            ++at100;
            ch100 = i;
        }
    }
    // When the best share is under 25, no channel is trusted, and the lead stays 0 from the start
    // of the merge.
    if (bestShare < 25) {
        fPortionOnChannelMap = 0;
        ClearCommonChannelBits();
        return;
    }
    // The threshold is 25, or 100 when some channel reaches a full share. It drops to 12 when
    // exactly one channel is at 100 and its longest interval reaches 1.6 sinus intervals, clamped
    // to the interval range.
    int32_t threshold = 25;
    if (bestShare == 100) {
        threshold = 100;
        if (at100 == 1 &&
            Channel(ch100).rDetParams.rMaxPP >= EnsureRange(DelphiRound(1.6 * b.rSinRR), b.rProcRRMin, b.rRRMax))
            threshold = 12;
    }
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        const ThxDetExtremumParamRec& dp = ch.rDetParams;
        if (dp.rChCode != 3 || dp.rSNIndex >= threshold) continue;
        const int32_t mx = std::max(dp.rAvgPP, b.rSinRR);
        // A channel under the threshold loses its single-channel candidates unless its interval
        // pattern is clear or its mean interval is within 10% of the sinus interval. For example,
        // a mean of 700 against 600 differs by 100, which is more than 70.
        if (!IntervalPatternClear(ch) && std::abs(dp.rAvgPP - b.rSinRR) > 0.1 * mx) RemoveSingleChannelPeaks(i);
    }
    // The channel with the highest share leads, the lowest-numbered one on ties.
    fPortionLeadChannelID = bestCh;
}

} // namespace corvena
