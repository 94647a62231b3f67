/*
 * Reduces the recording's beat table to interval, amplitude and axis statistics. ForEachBeat walks
 * every beat in time order and hands each visitor the previous beat's code, and each visitor keeps
 * only code-2 beats. Their per-channel records are converted to ms or to scaled amplitudes and
 * gathered into TSingleList series. Each series is then reduced to an average, and in some cases a
 * minimum and maximum, after Sifting and TSR. GetParamECG reads the lead channel, channel 1 and
 * channel 6; GetParamECG12 clears the recording and reads every lead; CalcECGSummaryValues rounds
 * six channel-1 values and uses fixed markers for unknown values.
 */
#include "analysis/ECGParams.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "analysis/ValueList.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

constexpr uint8_t cvNormalCode = 2;

// Calls aVisit(block, index, beat, previous beat code or -1) for every beat
// of the table in time order.
void ForEachBeat(const ThxBeatBlockTable& aTable,
                 const std::function<void(const ThxBeatBlockObject&, int, const ThxBeatPropRec&, int)>& aVisit) {
    // The predecessor code starts at -1, so the table's first beat has none. It carries across
    // block boundaries, so a block's first beat sees the last beat of the block before.
    int pred = -1;
    for (int b = 0; b < aTable.Count(); ++b) {
        const ThxBeatBlockObject& block = *aTable.Items(b);
        for (int i = 0; i < block.BeatCount(); ++i) {
            const ThxBeatPropRec& beat = block.Beat(i);
            aVisit(block, i, beat, pred);
            pred = beat.rBaseCode;
        }
    }
}

const ThxBeatChannelPropRec* ChannelRec(const ThxBeatBlockObject& aBlock, int aChannel, int aIndex) {
    // Channels are numbered from 1. Any number outside the block's channels gives null, and
    // callers then skip that measurement for the beat.
    if (aChannel < 1 || aChannel > aBlock.ChannelCount()) return nullptr;
    return aBlock.GetBeatChannelPropRecPointer(aChannel, aIndex);
}

int32_t QTTimeCounts(const ThxBeatChannelPropRec& r) {
    // QT is onset-to-R plus R-to-T2. If either part is zero the result is 0, and every caller
    // drops zero values. For example, q1R 20 and RT2 180 give 200 samples.
    if (r.r_q1R == 0 || r.r_RT2 == 0) return 0;
    return static_cast<int32_t>(r.r_q1R) + static_cast<int32_t>(r.r_RT2);
}

// The QRS runs from its onset to J: a Q wave of its own (Q after the onset)
// is part of it.
int32_t QRSTimeCounts(const ThxBeatChannelPropRec& r) {
    // The larger onset distance counts. For example, qR 12, q1R 18 and Rj 20 give 38 samples.
    return std::max<int32_t>(r.r_qR, r.r_q1R) + static_cast<int32_t>(r.r_Rj);
}

float ValueAt(const TSingleList& l, int32_t aIndex) { return aIndex < 0 ? 0.0f : l.Items(aIndex); }

// Minimum and maximum are left as they were for series too short to trust.
void Interval(TSingleList& l, float& a, float& n, float& x) {
    // With fewer than three values only the average is marked unknown; the caller's minimum and
    // maximum stay untouched.
    if (l.Count() < 3) { a = cvParamUnknown; return; }
    l.Sifting();
    // The average is taken after Sifting but before TSR, while the minimum and maximum come from
    // the list after TSR.
    a = l.AVG() == 0.0f ? cvParamUnknown : l.Mean();
    l.TSR();
    n = ValueAt(l, l.IndexofMin());
    x = ValueAt(l, l.IndexofMax());
}

void STSeries(TSingleList& l, float& a, float& n, float& x) {
    // Unlike Interval, the average is taken after TSR with AVG, and a zero average is kept as a
    // value.
    if (l.Count() < 3) { a = cvParamUnknown; return; }
    l.Sifting();
    l.TSR();
    a = l.AVG();
    n = ValueAt(l, l.IndexofMin());
    x = ValueAt(l, l.IndexofMax());
}

// Net QRS deflection of one channel in units of 1/8 of the zero-line code.
bool NetDeflection(const ThxBeatChannelPropRec& r, int32_t aScale, float& aValue) {
    // A zero scale would divide by zero, so it returns false, and the caller then adds no axis
    // value for the beat.
    if (aScale == 0) return false;
    // The three amplitudes are summed in 64 bits before the float division.
    aValue = static_cast<float>(static_cast<int64_t>(r.r_Ra) + r.r_qa + r.r_Sa) / static_cast<float>(aScale);
    return true;
}

} // namespace

void GetParamECG(const TcvBaseECGObject& aECG, TParamECG& aParamECG) {
    TSingleList rr, qrs, pq, qt, lst, dst, axis;
    // The axis needs channel 6, so it is computed only for recordings of more than 3 channels.
    const bool withAxis = aECG.REG_ChannelCount() > 3;
    // For example, a MaxDataValue of 8191 gives 8191/8 = 1023.875, which rounds to a scale of
    // 1024.
    const int32_t scale = DelphiRound(static_cast<double>(aECG.MaxDataValue()) / 8.0);

    ForEachBeat(aECG.Beats(), [&](const ThxBeatBlockObject& block, int i, const ThxBeatPropRec& beat, int pred) {
        if (beat.rBaseCode != cvNormalCode) return;
        // An RR interval counts only when both this beat and the one before it are normal.
        if (pred == cvNormalCode) {
            int32_t ms = aECG.ConvertTimeCountToMS(beat.rRR);
            if (ms != 0) rr.Add(static_cast<float>(ms));
        }
        // Beats placed by hand have no lead channel and so no intervals.
        if (const ThxBeatChannelPropRec* lead = ChannelRec(block, beat.rLeadChannel, i)) {
            int32_t v = aECG.ConvertTimeCountToMS(QRSTimeCounts(*lead));
            if (v != 0) qrs.Add(static_cast<float>(v));
            v = aECG.ConvertTimeCountToMS(static_cast<int32_t>(lead->r_PQ) + lead->r_P1);
            if (v != 0) pq.Add(static_cast<float>(v));
            v = aECG.ConvertTimeCountToMS(QTTimeCounts(*lead));
            if (v != 0) qt.Add(static_cast<float>(v));
        }
        if (const ThxBeatChannelPropRec* c1 = ChannelRec(block, 1, i)) {
            // The ST level is the mean of A and B, and the ST change is B minus A. For example, A
            // 40 and B 60 give 50 and 20.
            lst.Add(static_cast<float>(static_cast<int32_t>(c1->r_Aamp) + c1->r_Bamp) * 0.5f);
            dst.Add(static_cast<float>(static_cast<int32_t>(c1->r_Bamp) - c1->r_Aamp));
            const ThxBeatChannelPropRec* c6 = ChannelRec(block, 6, i);
            float lI = 0, lF = 0;
            // Requiring lI to be nonzero keeps lF/lI defined, and atan keeps the result within -90
            // to 90 degrees. For example, lI 2 and lF 2 give 45.
            if (withAxis && c6 && NetDeflection(*c1, scale, lI) && NetDeflection(*c6, scale, lF) && lI != 0.0f)
                axis.Add(static_cast<float>(std::atan(static_cast<double>(lF / lI)) * 180.0 / std::numbers::pi));
        }
    });

    if (rr.Count() < 3) {
        aParamECG.rRRa = cvParamUnknown;
    } else {
        // RR skips Sifting and TSR: its average is AVG of the raw series.
        float avg = rr.AVG();
        aParamECG.rRRa = avg == 0.0f ? cvParamUnknown : avg;
        aParamECG.rRRn = ValueAt(rr, rr.IndexofMin());
        aParamECG.rRRx = ValueAt(rr, rr.IndexofMax());
    }
    Interval(qrs, aParamECG.rQRSa, aParamECG.rQRSn, aParamECG.rQRSx);
    Interval(pq, aParamECG.rPQa, aParamECG.rPQn, aParamECG.rPQx);
    Interval(qt, aParamECG.rQTa, aParamECG.rQTn, aParamECG.rQTx);
    STSeries(lst, aParamECG.rLSTa, aParamECG.rLSTn, aParamECG.rLSTx);
    STSeries(dst, aParamECG.rDSTa, aParamECG.rDSTn, aParamECG.rDSTx);
    if (axis.Count() < 3) {
        aParamECG.rAlfa = cvParamUnknown;
    } else {
        axis.Sifting();
        axis.TSR();
        aParamECG.rAlfa = axis.Mean();
    }
}

void GetParamECG12(TcvBaseECGObject& aECG) {
    aECG.Clear();
    const int32_t scale = DelphiRound(static_cast<double>(aECG.MaxDataValue()) / 8.0);
    for (int lead = 1; lead <= cvLeadCount; ++lead) {
        TParamECG12& rec = aECG.AddChannel(lead);
        TSingleList pa, qa, ra, sa, ta, pd, qrsd, pqd, qtd;
        auto addNonZero = [](TSingleList& l, float v) {
            if (v != 0.0f) l.Add(v);
        };
        auto amplitude = [scale](int32_t v) {
            // Amplitudes are multiplied by 10 and divided by the scale. For example, 512 with a
            // scale of 1024 gives 5.0.
            return scale == 0 ? 0.0f : static_cast<float>(static_cast<int64_t>(v) * 10) / static_cast<float>(scale);
        };
        ForEachBeat(aECG.Beats(), [&](const ThxBeatBlockObject& block, int i, const ThxBeatPropRec& beat, int) {
            if (beat.rBaseCode != cvNormalCode) return;
            const ThxBeatChannelPropRec* r = ChannelRec(block, lead, i);
            if (!r) return;
            addNonZero(qrsd, static_cast<float>(aECG.ConvertTimeCountToMS(QRSTimeCounts(*r))));
            addNonZero(pa, amplitude(r->r_Pa));
            addNonZero(qa, amplitude(r->r_qa));
            addNonZero(ra, amplitude(r->r_Ra));
            addNonZero(sa, amplitude(r->r_Sa));
            addNonZero(ta, amplitude(r->r_Ta));
            addNonZero(pd, static_cast<float>(aECG.ConvertTimeCountToMS(static_cast<int32_t>(r->r_P1) + r->r_P2)));
            addNonZero(pqd, static_cast<float>(aECG.ConvertTimeCountToMS(static_cast<int32_t>(r->r_PQ) + r->r_P1)));
            addNonZero(qtd, static_cast<float>(aECG.ConvertTimeCountToMS(QTTimeCounts(*r))));
        });
        auto typical = [](TSingleList& l, float& aField) {
            // With two or fewer values the field keeps whatever AddChannel gave it.
            if (l.Count() <= 2) return;
            aField = l.AVG() == 0.0f ? cvParamUnknown : l.Mean();
        };
        // Only the QRS durations are sifted before their mean; the other series are averaged as
        // collected.
        qrsd.Sifting();
        typical(qrsd, rec.rQRSd);
        typical(pa, rec.rPa);
        typical(qa, rec.rQa);
        typical(ra, rec.rRa);
        typical(sa, rec.rSa);
        typical(ta, rec.rTa);
        typical(pd, rec.rPd);
        typical(pqd, rec.rPQd);
        typical(qtd, rec.rQTd);
    }
}

TECGSummaryValues CalcECGSummaryValues(const TcvBaseECGObject& aECG) {
    TSingleList qr, pq, qt, lst, dst, rr;
    ForEachBeat(aECG.Beats(), [&](const ThxBeatBlockObject& block, int i, const ThxBeatPropRec& beat, int) {
        if (beat.rBaseCode != cvNormalCode) return;
        if (const ThxBeatChannelPropRec* c1 = ChannelRec(block, 1, i)) {
            int32_t v = aECG.ConvertTimeCountToMS(QRSTimeCounts(*c1));
            if (v != 0) qr.Add(static_cast<float>(v));
            v = aECG.ConvertTimeCountToMS(static_cast<int32_t>(c1->r_PQ) + c1->r_P1);
            if (v != 0) pq.Add(static_cast<float>(v));
            // QT comes from the block's own conversion here, not from QTTimeCounts.
            v = block.GetQT_ValueInMS(1, i);
            if (v != 0) qt.Add(static_cast<float>(v));
            lst.Add(block.GetAB_STMean(1, i));
            dst.Add(block.GetAB_STDelta(1, i));
        }
        // Unlike GetParamECG, RR is taken for every normal beat, whatever the code of the beat
        // before it.
        int32_t ms = aECG.ConvertTimeCountToMS(beat.rRR);
        if (ms != 0) rr.Add(static_cast<float>(ms));
    });
    auto value = [](TSingleList& l, int32_t aUnknown) {
        // Too few values give the field's marker for unknown: 65535 for durations, -32768 for ST
        // values.
        if (l.Count() < 3) return aUnknown;
        l.Sifting();
        l.TSR();
        return DelphiRound(static_cast<double>(l.AVG()));
    };
    TECGSummaryValues s;
    s.QR = value(qr, 65535);
    s.PQ = value(pq, 65535);
    s.QT = value(qt, 65535);
    s.LST = value(lst, -32768);
    s.DST = value(dst, -32768);
    s.RR = value(rr, 65535);
    return s;
}

} // namespace corvena
