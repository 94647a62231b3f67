// Lists the beats whose wide-QRS typing disagrees with the reference
// records, one line each, with what typed them: the final lead channel and,
// for every channel, its QRS onset, Q and J relative to the lead's R, the
// width and the class the width alone gives; for the lead also the rules
// that placed its onset and J. So a beat typed wide can be followed back to
// the bound, the lead choice or the early-beat revision that made it.
//   record rate kind time(s) symbol code[o] lead e | ch:[e-]class Qn Q J width rank[r-] ... | onsetRule endRule
// (o: the stored code 3 comes from the width over the leads; e: measured; rank: the channel's place in the lead choice, 1 the first
// choice, 0 none; r: a lead candidate by its quality)
// kind is WFP (annotated narrow, typed wide), WFN (annotated wide, typed
// otherwise), and with --all WTP and WTN for the agreeing beats; e is the
// prematurity the lead revision judged the beat by (R distance from the
// previous beat over the tracked or the sinus RR; 0.8 or less is early).
// Scoring as bench_accuracy (150 ms window, first 5 minutes and flutter
// episodes left out; F, Q and paced beats not counted). Not a Google
// Benchmark: it has its own main.
//
// Usage: bench_wide_typing [DATA_DIR] [--rate R] [--db mitdb|nstdb] [--record NAME] [--missed | --all | --table]
//   --missed also lists the WFN beats (by default only WFP); --all lists
//   every paired beat; --table prints no beats but one line per record
//   (and a pooled line) counting the false wide beats by what typed them:
//   over   the width over the leads (another channel's late end)
//   alone  the lead wide, no other channel measured
//   narrow the lead wide, another measured channel narrow
//   both   the lead wide and every other measured channel wide too
//   early  the lead measures narrow; the early-beat revision typed it
//   with the median width of the lead over those beats (ms), the wide beats
//   typed right and missed, and the wide +P; after each rate's pooled line
//   the wide Se/+P if the narrow limit were raised by 0-6 samples (at 256/s),
//   and at the end, with two rates, the same reference beats compared where
//   the same channel leads at both: the lead's width, onset and J at the
//   first rate minus at the second, and the beats typed differently.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/BeatDetection.h"
#include "analysis/BeatScoring.h"
#include "analysis/DetectorCore.h"
#include "analysis/WaveMeasure.h"
#include "bench/RecordSelection.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace fs = std::filesystem;
using namespace corvena;

namespace {

struct ChannelRow {
    bool Enabled = false;
    int Class = 0;
    int32_t Qn = 0, Q = 0, J = 0, Width = 0;
    int Rank = 0;       // 1, 2, 3: the lead choice's first, second, third channel; 0 none
    bool Rated = false; // a lead candidate (quality rated)
    std::string EndRule; // the rule that placed this channel's J
};

struct BeatRow {
    int32_t R = 0;
    int Code = 0;
    bool OverLeads = false; // typed wide by the width over the leads
    int Lead = 0;
    int32_t MaxNarrow = 0; // the widest narrow QRS (samples)
    double Prematurity = 0;
    std::vector<ChannelRow> Channels;
    std::string OnsetRule, EndRule;
};

// The class the width alone gives (the detector's table of widths).
int WidthClass(int32_t aWidth, const ThxDetBeatRec& aBeat)
{
    if (aWidth < aBeat.rMinN_Width && aWidth < aBeat.rMinN_Width / 2) return 4;
    if (aWidth < aBeat.rMinN_Width) return 0;
    if (aWidth <= aBeat.rMaxN_Width) return 2;
    if (aWidth > 2 * aBeat.rMaxPeakWidth) return 4;
    if (aWidth > aBeat.rMaxPeakWidth) return 0;
    return 3;
}

// The false wide beats of one record (or pooled) by what typed them.
struct WideTable {
    long Narrow = 0; // annotated narrow beats paired
    long Over = 0, Alone = 0, OtherNarrow = 0, Both = 0, Early = 0;
    long WideTP = 0, WideFN = 0;
    std::vector<double> LeadWidthMs; // of the false wide beats
    // Every paired beat of a narrow or wide class, for the limit sweep and
    // the comparison of the two rates (by the reference beat's index).
    struct Beat {
        std::size_t Ref = 0;
        bool RefWide = false, Wide = false, OverLeads = false;
        int Lead = 0, LeadClass = 0;
        int32_t LeadWidth = 0, MaxNarrow = 0; // samples
        double OnsetMs = 0, JMs = 0;          // the lead's, from the recording's start
    };
    std::vector<Beat> Beats;
    long False() const { return Over + Alone + OtherNarrow + Both + Early; }
    void Add(const WideTable& a)
    {
        Narrow += a.Narrow;
        Over += a.Over;
        Alone += a.Alone;
        OtherNarrow += a.OtherNarrow;
        Both += a.Both;
        Early += a.Early;
        WideTP += a.WideTP;
        WideFN += a.WideFN;
        LeadWidthMs.insert(LeadWidthMs.end(), a.LeadWidthMs.begin(), a.LeadWidthMs.end());
        Beats.insert(Beats.end(), a.Beats.begin(), a.Beats.end());
    }
};

void CountFalseWide(const BeatRow& aRow, int aRate, WideTable& aTable)
{
    const ChannelRow& lead = aRow.Channels[static_cast<std::size_t>(aRow.Lead - 1)];
    aTable.LeadWidthMs.push_back(1000.0 * lead.Width / aRate);
    if (aRow.OverLeads) {
        ++aTable.Over;
        return;
    }
    if (lead.Class != 3) {
        ++aTable.Early;
        return;
    }
    int measured = 0, narrow = 0;
    for (std::size_t c = 0; c < aRow.Channels.size(); ++c) {
        if (static_cast<int>(c) + 1 == aRow.Lead || !aRow.Channels[c].Enabled) continue;
        ++measured;
        if (aRow.Channels[c].Class == 2) ++narrow;
    }
    if (measured == 0) ++aTable.Alone;
    else if (narrow > 0) ++aTable.OtherNarrow;
    else ++aTable.Both;
}

void PrintTableHeader(int aRate)
{
    std::printf("false wide beats at %d Hz\n%-8s %7s %6s %6s %6s %6s %6s %6s %8s %7s %7s %8s\n", aRate, "record", "narrow",
                "false", "over", "alone", "other", "both", "early", "widthMs", "wideTP", "wideFN", "wide+P%");
}

void PrintTableLine(const std::string& aName, WideTable aTable)
{
    double median = 0;
    if (!aTable.LeadWidthMs.empty()) {
        auto mid = aTable.LeadWidthMs.begin() + static_cast<std::ptrdiff_t>(aTable.LeadWidthMs.size() / 2);
        std::nth_element(aTable.LeadWidthMs.begin(), mid, aTable.LeadWidthMs.end());
        median = *mid;
    }
    const long f = aTable.False();
    const double pp = aTable.WideTP + f > 0 ? 100.0 * aTable.WideTP / double(aTable.WideTP + f) : 0;
    std::printf("%-8s %7ld %6ld %6ld %6ld %6ld %6ld %6ld %8.1f %7ld %7ld %8.2f\n", aName.c_str(), aTable.Narrow, f, aTable.Over,
                aTable.Alone, aTable.OtherNarrow, aTable.Both, aTable.Early, median, aTable.WideTP, aTable.WideFN, pp);
}

// What a wider narrow limit would give: the beats the lead's own width
// typed wide turn narrow up to the limit plus k samples (those typed by the
// width over the leads stay). Shows how far the widths of the two kinds of
// beats overlap.
void PrintLimitSweep(int aRate, const WideTable& aTable)
{
    std::printf("narrow limit raised, %d Hz (lead-typed wide beats up to the limit turn narrow)\n", aRate);
    for (int k = 0; k <= 6; ++k) {
        long tp = 0, fn = 0, fp = 0;
        for (const WideTable::Beat& b : aTable.Beats) {
            bool wide = b.Wide;
            if (wide && !b.OverLeads && b.LeadClass == 3 && b.LeadWidth <= b.MaxNarrow + k * aRate / 256) wide = false;
            if (b.RefWide) ++(wide ? tp : fn);
            else if (wide) ++fp;
        }
        std::printf("  +%5.1f ms  wideSe %6.2f  wide+P %6.2f  (TP %ld FN %ld FP %ld)\n", 1000.0 * k / 256,
                    tp + fn ? 100.0 * tp / double(tp + fn) : 0.0, tp + fp ? 100.0 * tp / double(tp + fp) : 0.0, tp, fn, fp);
    }
}

// The same reference beats at two rates, where the same channel leads at
// both: how much wider the lead's QRS reads at the first rate, and from
// which bound (ms); and how many of them are typed differently.
struct RateDifference {
    long N = 0, TypedApart = 0;
    double Width = 0, Onset = 0, J = 0; // sums (ms)
    void Print(const std::string& aName) const
    {
        if (N == 0) return;
        std::printf("%-8s %7ld %+9.1f %+9.1f %+9.1f %7ld\n", aName.c_str(), N, Width / N, Onset / N, J / N, TypedApart);
    }
};

RateDifference CompareRates(int aRateA, const WideTable& aA, int aRateB, const WideTable& aB)
{
    std::vector<const WideTable::Beat*> byRef;
    for (const WideTable::Beat& b : aB.Beats) {
        if (byRef.size() <= b.Ref) byRef.resize(b.Ref + 1, nullptr);
        byRef[b.Ref] = &b;
    }
    RateDifference d;
    for (const WideTable::Beat& a : aA.Beats) {
        const WideTable::Beat* b = a.Ref < byRef.size() ? byRef[a.Ref] : nullptr;
        if (!b || b->Lead != a.Lead) continue;
        ++d.N;
        d.Width += 1000.0 * a.LeadWidth / aRateA - 1000.0 * b->LeadWidth / aRateB;
        d.Onset += a.OnsetMs - b->OnsetMs;
        d.J += a.JMs - b->JMs;
        if (a.Wide != b->Wide) ++d.TypedApart;
    }
    return d;
}

void ListRecord(const fs::path& aRecord, int aRate, bool aMissedToo, bool aAll, WideTable* aTable = nullptr)
{
    double fs = 0;
    std::vector<BeatRow> rows;
    std::vector<WaveMarkTrace> trace;
    // The tracked and the sinus RR before this beat updated them: the basis
    // the detector judged the beat's prematurity by.
    int32_t lastPredRR = 0, lastSinRR = 0;
    const auto ecg = ImportAndAnalyseWfdb(aRecord, aRate, nullptr, &fs, [&](ThxBeatDetectorObject& d) {
        if (auto* m = dynamic_cast<ThxPeakMeasureBeatDetectorObject*>(&d)) m->SetMarkTrace(&trace);
        d.OnDetectBeatEvent = [&](ThxBeatDetectorObject& s) {
            const ThxDetBeatRec& b = s.BeatRec();
            BeatRow row;
            row.OverLeads = b.rCurrentBeatCode == 2 && s.WideOverLeadsNow();
            row.Code = row.OverLeads ? 3 : (b.rCurrentBeatCode == 3 && s.NarrowInIrregularNow() ? 2 : b.rCurrentBeatCode);
            row.Lead = b.rLeadChannelID;
            row.MaxNarrow = b.rMaxN_Width;
            const ThxDetBeatParamRec& lp = s.Channel(b.rLeadChannelID).rBeatParams;
            row.R = lp.rR_TimeCount;
            const float r = lastSinRR > 0 ? float(lastPredRR) / float(lastSinRR) : 0.f;
            const int32_t basis = (r > 0.85f && r < 1.15f) ? lastPredRR : lastSinRR;
            row.Prematurity = basis > 0 ? double(lp.rR_TimeCount - b.rPredBeatTimeCount) / basis : 0;
            lastPredRR = b.rPredRR;
            lastSinRR = b.rSinRR;
            for (int32_t i = 1; i <= s.ChannelCount(); ++i) {
                const ThxDetBeatParamRec& p = s.Channel(i).rBeatParams;
                ChannelRow c;
                c.Enabled = p.rEnabled;
                c.Width = QrsWidth(p);
                c.Class = WidthClass(c.Width, b);
                const int32_t rank = p.r_NoLead_BaseCode & 0x70;
                c.Rank = rank == 16 ? 1 : rank == 32 ? 2 : rank == 64 ? 3 : 0;
                c.Rated = p.rQualityRate > 0;
                c.Qn = p.rQn_TimeCount - lp.rR_TimeCount;
                c.Q = p.rQ_TimeCount - lp.rR_TimeCount;
                c.J = p.rJ_TimeCount - lp.rR_TimeCount;
                for (auto it = trace.rbegin(); it != trace.rend(); ++it)
                    if (it->Channel == i && it->R == p.rR_TimeCount) {
                        c.EndRule = it->End;
                        break;
                    }
                row.Channels.push_back(c);
            }
            // The lead's last measurement at this R tells the rules.
            for (auto it = trace.rbegin(); it != trace.rend(); ++it)
                if (it->Channel == b.rLeadChannelID && it->R == lp.rR_TimeCount) {
                    row.OnsetRule = it->Onset;
                    row.EndRule = it->End;
                    break;
                }
            trace.clear();
            rows.push_back(std::move(row));
        };
    });
    (void)ecg;
    std::sort(rows.begin(), rows.end(), [](const BeatRow& a, const BeatRow& b) { return a.R < b.R; });
    const auto annotations = ReadWfdbAnnotations(aRecord.string() + ".atr");
    std::vector<ImportedBeat> ref = ConvertBeatAnnotations(annotations, fs, aRate);
    const std::vector<TimeSpan> flutter = FlutterEpisodes(annotations, fs, aRate);
    std::erase_if(ref, [&](const ImportedBeat& b) { return InsideSpans(b.TimeCount, flutter); });
    std::sort(ref.begin(), ref.end(), [](const ImportedBeat& a, const ImportedBeat& b) { return a.TimeCount < b.TimeCount; });
    std::vector<int32_t> refTimes, detTimes;
    for (const auto& b : ref) refTimes.push_back(b.TimeCount);
    for (const auto& b : rows) detTimes.push_back(b.R);
    const int32_t window = DelphiRound(0.15 * aRate);
    const int32_t from = 300 * aRate;
    const std::vector<int> match = MatchBeats(refTimes, detTimes, window);
    const std::string name = aRecord.filename().string();
    for (std::size_t i = 0; i < refTimes.size(); ++i) {
        if (match[i] < 0 || refTimes[i] < from) continue;
        const BeatRow& row = rows[static_cast<std::size_t>(match[i])];
        const TReferenceWidth w = ReferenceWidth(ref[i].Symbol);
        if (aTable) {
            if (w != TReferenceWidth::Narrow && w != TReferenceWidth::Wide) continue;
            const ChannelRow& lead = row.Channels[static_cast<std::size_t>(row.Lead - 1)];
            WideTable::Beat beat;
            beat.Ref = i;
            beat.RefWide = w == TReferenceWidth::Wide;
            beat.Wide = row.Code == 3;
            beat.OverLeads = row.OverLeads;
            beat.Lead = row.Lead;
            beat.LeadClass = lead.Class;
            beat.LeadWidth = lead.Width;
            beat.MaxNarrow = row.MaxNarrow;
            beat.OnsetMs = 1000.0 * (row.R + std::min(lead.Q, lead.Qn)) / aRate;
            beat.JMs = 1000.0 * (row.R + lead.J) / aRate;
            aTable->Beats.push_back(beat);
            if (w == TReferenceWidth::Narrow) {
                ++aTable->Narrow;
                if (row.Code == 3) CountFalseWide(row, aRate, *aTable);
            } else if (w == TReferenceWidth::Wide) {
                ++(row.Code == 3 ? aTable->WideTP : aTable->WideFN);
            }
            continue;
        }
        const char* kind = nullptr;
        if (w == TReferenceWidth::Narrow && row.Code == 3) kind = "WFP";
        else if (aMissedToo && w == TReferenceWidth::Wide && row.Code != 3) kind = "WFN";
        else if (aAll && w == TReferenceWidth::Wide) kind = "WTP";
        else if (aAll && w == TReferenceWidth::Narrow) kind = "WTN";
        if (!kind) continue;
        std::printf("%s %d %s %9.3f %s %d%s %d %.2f |", name.c_str(), aRate, kind, double(row.R) / aRate, ref[i].Symbol.c_str(),
                    row.Code, row.OverLeads ? "o" : "", row.Lead, row.Prematurity);
        for (std::size_t c = 0; c < row.Channels.size(); ++c) {
            const ChannelRow& ch = row.Channels[c];
            std::printf(" %zu:%c%d %d %d %d %d %d%c", c + 1, ch.Enabled ? 'e' : '-', ch.Class, ch.Qn, ch.Q, ch.J, ch.Width, ch.Rank,
                        ch.Rated ? 'r' : '-');
        }
        std::printf(" | %s %s", row.OnsetRule.empty() ? "-" : row.OnsetRule.c_str(),
                    row.EndRule.empty() ? "-" : row.EndRule.c_str());
        // Every channel's J rule (the lead's repeats the one above).
        for (std::size_t c = 0; c < row.Channels.size(); ++c)
            std::printf(" | J%zu: %s", c + 1, row.Channels[c].EndRule.empty() ? "-" : row.Channels[c].EndRule.c_str());
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool missed = false, all = false, table = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--missed")) missed = true;
        else if (!std::strcmp(argv[i], "--all")) missed = all = true;
        else if (!std::strcmp(argv[i], "--table")) table = true;
        else args.push_back(argv[i]);
    }
    const bench::RecordSelection sel = bench::RecordSelection::FromArguments(static_cast<int>(args.size()), args.data());
    int failures = 0;
    // (database, record) -> the table at each rate, for the comparison.
    std::map<std::pair<std::string, std::string>, std::map<int, WideTable>> tables;
    for (int rate : sel.Rates)
        for (const std::string& db : sel.Databases) {
            WideTable pooled;
            if (table) PrintTableHeader(rate);
            for (const fs::path& r : sel.Records(db)) {
                try {
                    if (table) {
                        WideTable one;
                        ListRecord(r, rate, false, false, &one);
                        PrintTableLine(r.filename().string(), one);
                        pooled.Add(one);
                        tables[{db, r.filename().string()}][rate] = std::move(one);
                    } else {
                        ListRecord(r, rate, missed, all);
                    }
                } catch (const std::exception& ex) {
                    ++failures;
                    std::printf("%s error: %s\n", r.filename().string().c_str(), ex.what());
                }
                std::fflush(stdout);
            }
            if (table) {
                PrintTableLine("pooled", pooled);
                PrintLimitSweep(rate, pooled);
                std::printf("\n");
            }
        }
    if (table && sel.Rates.size() >= 2) {
        const int a = sel.Rates[0], b = sel.Rates[1];
        std::printf("the same beats at %d and %d Hz, the same lead channel: the lead's QRS at %d minus at %d (ms)\n", a, b, a, b);
        std::printf("%-8s %7s %9s %9s %9s %7s\n", "record", "beats", "width", "onset", "J", "typedApart");
        RateDifference pooled;
        for (auto& [key, byRate] : tables) {
            if (!byRate.count(a) || !byRate.count(b)) continue;
            const RateDifference d = CompareRates(a, byRate[a], b, byRate[b]);
            d.Print(key.second);
            pooled.N += d.N;
            pooled.TypedApart += d.TypedApart;
            pooled.Width += d.Width;
            pooled.Onset += d.Onset;
            pooled.J += d.J;
        }
        pooled.Print("pooled");
    }
    return failures ? 1 : 0;
}
