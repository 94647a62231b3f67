// Consuming the common chain: the search and rhythm steps that pick the
// next beat among the candidates.
#include "analysis/QrsCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "analysis/DetMath.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

using detmath::EnsureRange;
using detmath::SRatio;

// ---- consuming candidates ----

int32_t ThxMarkaBeatDetectorObject::PeakA(const ThxDetPeakRec& aPeak) const
{
    return aPeak.rMaxTimeCount - fBeatRec.rPredBeatTimeCount;
}

float ThxMarkaBeatDetectorObject::PeakS(const ThxDetPeakRec& aPeak) const
{
    return SRatio(aPeak.rMaxValue, fBeatRec.rPredDetMax);
}

float ThxMarkaBeatDetectorObject::PeakC(const ThxDetPeakRec& aPeak) const
{
    return SRatio(PeakA(aPeak), fBeatRec.rSinRR);
}

void ThxMarkaBeatDetectorObject::DropUpTo(PhxDetPeakRec aPeak)
{
    DropCommonPeaksUpTo(aPeak);
}

void ThxMarkaBeatDetectorObject::ForcePeak(const ThxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    b.rCurRTLock = b.rMinRT2;
    for (auto& chp : fList) PrepareChannelBeat(*chp, aPeak);
    b.rCurrentBeatCode = 4;
    if (b.rLeadChannelID <= 0) b.rLeadChannelID = 1;
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::TakePeak(PhxDetPeakRec aPeak)
{
    bool ok = false;
    if (aPeak->rDetChannelMap != 0) ok = EvaluateCandidate(*aPeak);
    else fBeatRec.rLeadChannelID = 0;
    if (!ok) ForcePeak(*aPeak);
    const bool accepted = AcceptChoice(aPeak);
    DropUpTo(aPeak);
    return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::ConsumeStep()
{
    if (TakeEarlyWideBeat()) return TConsumeResult::Accepted;
    return fBeatRec.rSinRRCount > 0 ? RhythmStep() : SearchStep();
}

namespace {

// The usual end of the T wave (learnt from the beats in rhythm) for a beat
// that came after the interval aRR: repolarisation shortens with the
// interval before the beat, by its cube root (the Fridericia relation, the
// milder of the usual QT corrections, as the rhythm's own end is only
// known at the tracked interval). After a longer interval the usual end is
// kept: a pause does not make a T wave longer than the rhythm's.
int32_t UsualTEndAfter(int32_t aUsualRT, int32_t aRR, int32_t aUsualRR)
{
    if (aRR <= 0 || aUsualRR <= 0 || aRR >= aUsualRR) return aUsualRT;
    return static_cast<int32_t>(std::nearbyint(aUsualRT * std::cbrt(double(aRR) / aUsualRR)));
}

} // namespace

// An early beat that is conducted with aberration, or of ventricular origin,
// is wide, and its slopes, on which a candidate's strength rests, are
// shallow for its size: it can be a fifth as strong as the usual beats and
// seen in one channel only. The search and rhythm rules refuse such an early
// weak candidate, since that is what T waves, P waves and noise look like.
// Past the end of the previous beat's T wave (the end measured on that beat,
// and the one usual for this rhythm after an interval as long as the one
// before that beat: the second of two early beats comes before the usual
// end of a T wave that follows a normal interval) no T wave of that beat is
// left, and the first candidate there is taken as a beat when it is not
// negligible, when no candidate at least as strong follows it within the
// longest PR (it is then that beat's P wave), and when it measures as a wide
// complex that stands clear of the background in most detecting channels.
bool ThxMarkaBeatDetectorObject::TakeEarlyWideBeat()
{
    ThxDetBeatRec& b = fBeatRec;
    if (b.rPredDetMax == 0 || b.rRRCount == 0) return false;
    PhxDetPeakRec p = b.rFirstPeak;
    while (p && PeakA(*p) <= 0) p = p->rNextPeak;
    if (!p || !p->rNextPeak) return false;
    // Strength between the tiny candidates that every rule passes over and
    // the early-and-weak bound of the search rules. (Tested before the T
    // end, whose cube root most candidates then never need.)
    const float s = PeakS(*p);
    if (PeakC(*p) >= 0.85f || s < 0.1f || s >= 0.55f) return false;
    const int32_t tEnd = std::max(b.rRTLock, UsualTEndAfter(b.rProcRT2, b.rPredRR, b.rSinRR));
    if (PeakA(*p) <= tEnd) return false;
    for (PhxDetPeakRec q = p->rNextPeak; q && q->rMaxTimeCount - p->rMaxTimeCount <= b.rMaxPR; q = q->rNextPeak)
        if (PeakS(*q) >= s) return false;
    if (!EvaluateCandidate(*p) || b.rCurrentBeatCode != 3 || !WideComplexInMostChannels()) return false;
    // The energy of a wide complex peaks on its steepest slope, which can
    // follow R by as much as the distance at which an R still belongs to an
    // energy peak: R itself may lie that little before the T end. An R
    // placed further back is on the T wave.
    if (Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount <= tEnd - b.rdRMax) return false;
    if (!AcceptBeat()) return false;
    DropUpTo(p);
    return true;
}

// After an evaluation: the complex stands clear of the background (its
// energy peak at least twice the channel's mean energy) with an extent no
// wider than a QRS (quality 1000 marks a wider one) in two detecting
// channels, or in the only one. Artefacts and noise bursts show in one
// channel; a heart beat shows in most (a lead may see it nearly edge-on).
bool ThxMarkaBeatDetectorObject::WideComplexInMostChannels() const
{
    const int32_t k = std::min(ChannelCount(), 3);
    int32_t clear = 0;
    for (int32_t i = 1; i <= k; ++i) {
        const ThxDetChannelData& ch = Channel(i);
        if (ch.rBeatParams.rQualityParam >= 2 * ch.rProcCoef_in && ch.rBeatParams.rQualityValue < 1000) ++clear;
    }
    return clear >= std::min(k, 2);
}

// A weak choice (below 0.7 of the beats' strength) whose R is followed
// within the longest PR by a candidate at least twice as strong, seen in as
// many channels, is that beat's P wave, as in the search step's rule: every
// rule that accepts a beat goes through this check, since a tall P wave is
// taken for the beat on time as much as in the search (an on-time weak
// candidate, or one that the measurer moved onto the P wave). The follower
// lies within half the distance from the last beat and half the beat
// interval (at fast rhythms the next beat comes later than that; after a
// missed beat the distance alone would reach it) and must measure as a beat
// of its own; otherwise the choice is taken as it was evaluated. The beat
// interval is the longer of the last and the tracked one: after P waves
// taken for beats, either can be the short P-to-QRS interval. A choice of
// any strength that does not look like the usual complex gives way in the
// same span to a follower that does (FollowerLikeTheUsualComplex).
bool ThxMarkaBeatDetectorObject::AcceptChoice(PhxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    if (b.rLeadChannelID <= 0 || b.rCurrentBeatCode == 4) return AcceptBeat();
    const int32_t r = Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount;
    const int32_t span = std::min({b.rMaxPR, (r - b.rPredBeatTimeCount) / 2, std::max(b.rPredRR, b.rSinRR) / 2});
    if (PeakS(*aPeak) < 0.7f) {
        PhxDetPeakRec qrs = nullptr;
        for (PhxDetPeakRec q = aPeak->rNextPeak; q && q->rMaxTimeCount - r <= span; q = q->rNextPeak)
            if (q->rMaxTimeCount > r && PeakS(*q) >= 2 * PeakS(*aPeak) && EnableChannelCount(*q) >= EnableChannelCount(*aPeak) &&
                (!qrs || q->rMaxValue > qrs->rMaxValue))
                qrs = q;
        if (qrs && EvaluateInstead(*aPeak, *qrs, [] { return true; })) {
            aPeak = qrs;
            return AcceptBeat();
        }
    }
    if (PhxDetPeakRec f = FollowerLikeTheUsualComplex(*aPeak, r, span)) aPeak = f;
    return AcceptBeat();
}

bool ThxMarkaBeatDetectorObject::EvaluateInstead(const ThxDetPeakRec& aChoice, const ThxDetPeakRec& aFollower,
                                                 const std::function<bool()>& aKeep)
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t r = Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount;
    const ThxDetBeatRec saved = b;
    std::vector<ThxDetBeatParamRec> params;
    std::vector<ThxInfoMeasure_TRecord> infos;
    for (auto& chp : fList) {
        params.push_back(chp->rBeatParams);
        infos.push_back(chp->rInfo_T);
    }
    if (EvaluateCandidate(aFollower) && Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount > r && aKeep()) return true;
    // Measuring a beat releases the channel's wave chain and builds a new
    // one: the chain saved with the choice's measurements is gone, and the
    // one just built for the choice again is the chain its measurements
    // now refer to.
    EvaluateCandidate(aChoice);
    b = saved;
    for (std::size_t i = 0; i < fList.size(); ++i) {
        const PhxDetPeakRec waves = fList[i]->rBeatParams.rRS_Peak;
        fList[i]->rBeatParams = params[i];
        fList[i]->rBeatParams.rRS_Peak = waves;
        fList[i]->rInfo_T = infos[i];
    }
    return false;
}

// The usual complex is known by its R amplitude in each channel, learnt
// from the beats in rhythm (see AcceptBeat); it is compared in the channel
// where it is tallest, the one that tells a QRS from a P or T wave best. A
// usual complex below 1/8 mV there is too small to compare against.
// Without the measurer no level before the QRS is known, and R is only the
// candidate's point: nothing is compared.
float ThxMarkaBeatDetectorObject::UnlikenessToTheUsualComplex() const
{
    if (!fMeasurerUsed) return -1.0f;
    int32_t main = 0;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i)
        if (main == 0 || std::abs(Channel(i).rUsualRa) > std::abs(Channel(main).rUsualRa)) main = i;
    if (main == 0 || 8 * std::abs(Channel(main).rUsualRa) < f1mv_Value) return -1.0f;
    const ThxDetChannelData& ch = Channel(main);
    constexpr float cNothingAlike = 1e9f;
    if (!ch.rBeatParams.rEnabled) return cNothingAlike;
    const float q = SRatio(EvaluatedRAmplitude(ch), ch.rUsualRa);
    return q > 0 ? std::fabs(std::log(q)) : cNothingAlike;
}

// A P wave as strong as the QRS (a tall P, often seen in more channels than
// a QRS that one lead sees best), a T wave or an artefact taken for the
// beat is followed within the longest PR by the true QRS, which is then
// dropped as too close. Strength and channel count cannot tell them apart;
// what the beat looks like can. A choice unlike the usual complex (its R
// in the usual complex's tallest channel more than 1.5 times smaller or
// larger, of the other sign, or not measured there) gives way to the
// strongest follower within the span of the weak-choice rule, at least half
// as strong, that measures as a beat like the usual complex (its R within
// 1.5 times the usual one, of the same sign) with its R inside the span
// too: an R measured past it, after a candidate near the span's end, is
// the next beat of a fast rhythm, not this one's QRS. An ectopic beat,
// unlike the usual complex too, keeps its place unless something within
// that span measures like the usual QRS; its ST-T seldom does, since the
// usual complex is compared where its R is tallest.
PhxDetPeakRec ThxMarkaBeatDetectorObject::FollowerLikeTheUsualComplex(const ThxDetPeakRec& aChoice, int32_t aR, int32_t aSpan)
{
    const float alike = std::log(1.5f);
    if (UnlikenessToTheUsualComplex() <= alike) return nullptr;
    PhxDetPeakRec f = nullptr;
    for (PhxDetPeakRec q = aChoice.rNextPeak; q && q->rMaxTimeCount - aR <= aSpan; q = q->rNextPeak)
        if (q->rMaxTimeCount > aR && 2 * PeakS(*q) >= PeakS(aChoice) && (!f || q->rMaxValue > f->rMaxValue)) f = q;
    if (!f) return nullptr;
    const bool like = EvaluateInstead(aChoice, *f, [&] {
        const float u = UnlikenessToTheUsualComplex();
        return fBeatRec.rCurrentBeatCode != 4 && u >= 0 && u <= alike &&
               Channel(fBeatRec.rLeadChannelID).rBeatParams.rR_TimeCount - aR <= aSpan;
    });
    return like ? f : nullptr;
}

void ThxMarkaBeatDetectorObject::ConsumeCandidates(int32_t aMinSpan, int32_t aMinCount, bool)
{
    ThxDetBeatRec& b = fBeatRec;
    // The chain count is lowered by the search step as a stop signal; start
    // each round from the true number of members.
    b.rPeakCount = 0;
    for (PhxDetPeakRec p = b.rFirstPeak; p; p = p->rNextPeak) ++b.rPeakCount;
    // Every step that does something removes at least one member, so the
    // chain length bounds the number of steps.
    int32_t guard = b.rPeakCount + 1;
    while (b.rPeakTimeCount >= aMinSpan && b.rPeakCount >= aMinCount && guard-- > 0) {
        if (ConsumeStep() == TConsumeResult::Nothing) break;
    }
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::SearchStep()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t n = ChannelCount();
    auto N = [&](PhxDetPeakRec x) { return EnableChannelCount(*x); };
    auto S = [&](PhxDetPeakRec x) { return PeakS(*x); };
    auto C = [&](PhxDetPeakRec x) { return PeakC(*x); };

    PhxDetPeakRec p = b.rFirstPeak;
    // 1.
    while (p && PeakA(*p) < 0) p = p->rNextPeak;
    if (b.rPredDetMax == 0 || !p) return TConsumeResult::Nothing;
    // 2.
    while (p && C(p) < 0.5 && S(p) < 0.1) p = p->rNextPeak;
    while (p && N(p) == 1 && C(p) < 0.85 && S(p) < 0.55) p = p->rNextPeak;
    // 3.
    while (p && PeakA(*p) <= b.rRTLock && ((C(p) < 0.65 && S(p) < 0.63) || (C(p) < 0.35 && N(p) < n)))
        p = p->rNextPeak;
    if (!p) return TConsumeResult::Nothing;
    // 4. An early choice gives way to a stronger follower close by.
    if (C(p) < 0.85) {
        for (PhxDetPeakRec q = p->rNextPeak; q && static_cast<double>(C(q)) - C(p) < 0.25 && C(q) < 1.25; q = q->rNextPeak)
            if (S(q) >= S(p) && (N(p) == 1 || (N(q) >= N(p) && S(q) > S(p)))) p = q;
    }
    // A weak choice (below 0.7 of the beats' strength, as the weak-choice
    // rules below measure it) followed closely by a candidate at least twice
    // as strong, seen in as many channels, is that beat's P wave: tall P
    // waves with a long PR were taken for the beat while the rhythm was not
    // tracked, and the QRS after them was then dropped as too close. The
    // strongest such follower is the choice. A P wave lies late in its RR
    // interval: the follower comes within the longest PR and within half the
    // choice's distance from the last beat (at fast rhythms the next beat
    // comes later than that and stays a beat of its own).
    if (S(p) < 0.7) {
        const int32_t span = std::min(b.rMaxPR, PeakA(*p) / 2);
        PhxDetPeakRec strongest = p;
        for (PhxDetPeakRec q = p->rNextPeak; q && q->rMaxTimeCount - p->rMaxTimeCount <= span; q = q->rNextPeak)
            if (S(q) >= 2 * S(p) && N(q) >= N(p) && S(q) > S(strongest)) strongest = q;
        p = strongest;
    }
    // 5. A weak single-channel choice.
    if (N(p) == 1 && ((C(p) < 1.3 && S(p) < 0.2) || (C(p) < 1.5 && S(p) < 0.1))) {
        PhxDetPeakRec f = p->rNextPeak;
        if (!f) {
            --b.rPeakCount;
            return TConsumeResult::Nothing;
        }
        if (C(f) < 1.7 && S(f) >= S(p) && N(f) >= N(p)) p = f;
    }
    // 6. Evaluate, then accept, discard or move on.
    int32_t chv = N(p);
    for (;;) {
        const float c = C(p), s = S(p);
        const int32_t a = PeakA(*p);
        const bool beat = EvaluateCandidate(*p);
        const uint8_t code = b.rCurrentBeatCode;
        if (beat && code == 0 &&
            ((c < 0.75 && s < 0.35) || (c < 1.15 && s < 0.15) || (chv == 1 && c < 1.3 && s < 0.2) || (c < 0.3 && a <= b.rRTLock))) {
            DropUpTo(p);
            return TConsumeResult::Dropped;
        }
        if (beat && code == 4 && (c < 0.6 || (b.rRhytmRRMax / 2 >= b.rSinRR && c < 0.8))) {
            DropUpTo(p);
            return TConsumeResult::Dropped;
        }
        PhxDetPeakRec f = p->rNextPeak;
        float cv = c, sv = s;
        if (beat && chv == 1 && c < 1.5 && s < 0.5 && f) {
            if (N(f) >= 2 && C(f) < 1.5 && S(f) > 0.6) {
                p = f;
                chv = N(p);
                continue;
            }
            // A weak one-channel choice is judged by its follower (taken
            // when the follower comes late), except a negligible one (below
            // the strength every rule passes over) inside the previous
            // beat's T lock: that is the T wave. The follower's lateness is
            // judged against the tracked interval, which after a faster
            // stretch can be far too short and makes every follower look
            // late. Weak beats of a real tachycardia, where the measured T
            // can reach the next beat, are stronger than that.
            if (a > b.rRTLock || s >= 0.1f) {
                chv = N(f);
                sv = S(f);
                cv = C(f);
            }
        }
        if (!beat) {
            bool accepted = false;
            if (f && f->rMaxTimeCount - p->rMaxTimeCount > b.rProcRRMin) {
                ForcePeak(*p);
                accepted = AcceptBeat();
            }
            DropUpTo(p);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        }
        const bool weakSingle = chv == 1 && code == 0 && cv < 1.2 && sv < 0.7;
        if (!weakSingle || !f || N(f) == 1 || C(f) >= 1.5) {
            const int32_t dR = Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount;
            const bool veto = dR < b.rRTLock && cv < 0.65 && dR <= 2 * b.rMinRT && b.rPredBeatCode == 3 && (code == 0 || code == 3);
            const bool accept = (dR > b.rRTLock && (sv > 0.2 || cv > 0.9)) ||
                                (!veto && ((dR > b.rMinRT && chv >= 2 && (cv > 0.7 || sv > 0.5)) || (chv >= 2 && sv > 0.9) ||
                                           (cv > 0.5 && sv > 1.5)));
            if (accept) {
                const bool accepted = AcceptChoice(p);
                DropUpTo(p);
                return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
            }
        }
        p = f;
        if (!p) return TConsumeResult::Nothing;
    }
}

// An early candidate nearly as strong as the usual beats, seen in every
// channel and lying past the previous beat's T wave, is a premature beat
// (a P or T wave is weaker, or seen in fewer channels) when the stronger
// candidate after it lies past its own T wave: that one is the next beat,
// not a better choice for this one. Premature beats in an irregular rhythm
// come well before the tracked interval, and were displaced by the beat
// that follows them.
bool ThxMarkaBeatDetectorObject::BeatOfItsOwn(const ThxDetPeakRec& aEarly, const ThxDetPeakRec& aFollower) const
{
    const ThxDetBeatRec& b = fBeatRec;
    return PeakS(aEarly) >= 0.7f && EnableChannelCount(aEarly) >= ChannelCount() && PeakA(aEarly) > b.rRTLock &&
           aFollower.rMaxTimeCount - aEarly.rMaxTimeCount > b.rRTLock;
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::RhythmStep()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t n = ChannelCount();
    const float rrRatio = SRatio(b.rPredRR, b.rSinRR);
    const int32_t X = (rrRatio > 0.9 && rrRatio < 1.1) ? b.rPredRR : b.rSinRR;
    auto A = [&](PhxDetPeakRec x) {
        const int32_t a = PeakA(*x);
        return (x == b.rFirstPeak && a < 0) ? 0 : a;
    };
    auto Lr = [&](PhxDetPeakRec x) { return SRatio(A(x), X); };
    auto N = [&](PhxDetPeakRec x) { return EnableChannelCount(*x); };
    auto S = [&](PhxDetPeakRec x) { return PeakS(*x); };
    auto leadDR = [&] { return Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount; };

    // 1.
    PhxDetPeakRec p = b.rFirstPeak;
    while (p && A(p) <= b.rRTLock && rrRatio < 0.9 && S(p) < 0.45) p = p->rNextPeak;
    if (!p) return TConsumeResult::Nothing;
    // 2. Weak single-channel candidates before their time.
    int32_t skips = 0;
    bool dropped = false;
    while (p && N(p) == 1 && static_cast<double>(Lr(p)) + S(p) < 1.8 &&
           ((Lr(p) < 0.72 && S(p) < 0.38) || (Lr(p) < 0.51 && S(p) < 0.51) || (Lr(p) < 1.25 && S(p) < 0.12))) {
        PhxDetPeakRec next = p->rNextPeak;
        if (++skips >= 3) {
            DropUpTo(p);
            dropped = true;
        }
        p = next;
    }
    const TConsumeResult idle = dropped ? TConsumeResult::Dropped : TConsumeResult::Nothing;
    if (!p) return idle;
    const float l = Lr(p);

    if (l < 0.85) {
        // 4. Early candidate waits for its followers.
        if (!p->rNextPeak) return idle;
        // 3.
        PhxDetPeakRec B = p, Y = nullptr, lastScanned = nullptr;
        float sB = S(p), lB = l;
        int32_t nB = N(p);
        const float sP = S(p);
        const int32_t nP = N(p);
        for (PhxDetPeakRec q = p->rNextPeak; q; q = q->rNextPeak) {
            lastScanned = q;
            const float lq = Lr(q);
            if (!(lq < 1.17)) break;
            const float sq = S(q);
            const int32_t nq = N(q);
            if (lq < 1.07 && sq >= sB && sB < 1.01 && (nB == 1 || (nq >= nB && sq > sB)) && !BeatOfItsOwn(*B, *q)) {
                B = q;
                sB = sq;
                lB = lq;
                nB = nq;
            }
            if (!Y && lq > 0.85 && nq >= nP && sq >= sP) Y = q;
        }
        const float lastL = lastScanned ? Lr(lastScanned) : 0.0f;

        if (!Y || Y == B) {
            const bool ok = EvaluateCandidate(*B);
            bool beat = b.rLeadChannelID > 0;
            if (!ok && beat) b.rCurrentBeatCode = 4;
            if (beat) {
                const int32_t dR = leadDR();
                if ((dR < b.rRTLock && dR <= 2 * b.rMinRT && lB < 0.65 && b.rPredBeatCode == 3 && sB < 0.9) || dR < b.rMinRT ||
                    (dR < b.rRTLock / 2 && sB < 0.35))
                    beat = false;
            }
            bool accepted = false;
            if (beat && (b.rCurrentBeatCode != 0 || lastL > 1.2)) accepted = AcceptChoice(B);
            DropUpTo(B);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        }

        const float sY = S(Y);
        const int32_t nY = N(Y);
        if (nB == 1 && nY > nB && sB < 0.3 && sY > 0.6) return TakePeak(Y);
        if (!(nB <= nY || sB <= 0.6 || sY >= 0.3)) return TakePeak(B);
        if (b.rPredBeatCode == 4 && nB == 1) return TakePeak(Y);
        const bool ok = EvaluateCandidate(*B);
        bool beat = b.rLeadChannelID > 0;
        if (!ok && beat) b.rCurrentBeatCode = 4;
        if (beat && leadDR() < b.rRTLock && lB < 0.85) beat = false;
        const int32_t g = Y->rMaxTimeCount - B->rFinishTimeCount;
        const uint8_t code = b.rCurrentBeatCode;
        auto acceptDrop = [&](PhxDetPeakRec aUpTo) {
            const bool accepted = AcceptBeat();
            DropUpTo(aUpTo);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        };
        if (!beat || code == 0) {
            if (g < b.rqRMax && sB > 0.5) {
                ForcePeak(*Y);
                return acceptDrop(Y);
            }
            if (!beat || static_cast<double>(sB) < 3.0 * sY) return TakePeak(Y);
            return acceptDrop(B);
        }
        if (code == 2 && sB >= sY && g <= b.rdRMax) return acceptDrop(Y);
        if (g < b.rdRMax) {
            ForcePeak(*Y);
            return acceptDrop(Y);
        }
        ChooseTLeadChannel();
        if (g >= b.rCurRTLock || (nB >= nY && static_cast<double>(sY) <= 2.5 * sB)) {
            if (AcceptChoice(B)) {
                DropUpTo(B);
                return TConsumeResult::Accepted;
            }
            return TakePeak(Y);
        }
        return TakePeak(Y);
    }

    if (l < 1.15) {
        // 5. On time.
        if (!p->rNextPeak) return idle;
        PhxDetPeakRec choice = p;
        for (PhxDetPeakRec q = p->rNextPeak; q && Lr(q) < 1.3; q = q->rNextPeak)
            if ((S(choice) < 0.25 && S(q) > 0.7) || (N(q) > n && N(q) > N(choice))) choice = q;
        return TakePeak(choice);
    }
    // 6. Late.
    return TakePeak(p);
}

} // namespace corvena
