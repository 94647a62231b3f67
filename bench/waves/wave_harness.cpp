// Wave harness: every QT Database record with cardiologist marks (".q1c")
// is imported at 256 samples/s, analysed with measuring, and the QRS onset,
// QRS end, T end and P onset of every marked beat are compared with the
// marks. Prints mean +- SD of the errors in ms per record and pooled.
// With TRACE_FILE, every marked beat is written there as one tab-separated
// line: its detected beat, lead, code, R amplitude and, per mark, the error
// and the rule that placed the mark.
// Usage: wave-harness [QTDB_FOLDER] [RATE] [TRACE_FILE]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/waves/WaveScore.h"

using namespace corvena;
using namespace corvena::waves;

namespace {

std::string Cell(const Series& s) {
    if (s.Values.empty()) return "         -        ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+6.1f +- %5.1f (%3zu)", s.Mean(), s.SD(), s.Values.size());
    return buf;
}

std::string Ms(const std::optional<double>& v) {
    if (!v) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f", *v);
    return buf;
}

void WriteTrace(std::FILE* f, const std::string& aRecord, int aRate, const WaveErrors& e) {
    for (const BeatTrace& b : e.Beats) {
        std::fprintf(f, "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", aRecord.c_str(), aRate,
                     b.RefPeak, b.R, b.Lead, b.Code, b.Amplitude, Ms(b.QrsOn).c_str(), b.Rules.Onset, Ms(b.QrsEnd).c_str(),
                     b.Rules.End, Ms(b.TPeak).c_str(), Ms(b.TEnd).c_str(), b.Rules.TEnd, Ms(b.POn).c_str(), b.Rules.POnset,
                     Ms(b.PPeak).c_str(), Ms(b.RefTPeakToEnd).c_str(), Ms(b.RefRR).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb";
    const int rate = argc > 2 ? std::stoi(argv[2]) : 256;
    std::FILE* trace = nullptr;
    if (argc > 3) {
        trace = std::fopen(argv[3], "w");
        if (!trace) {
            std::fprintf(stderr, "wave-harness: cannot write %s\n", argv[3]);
            return 1;
        }
        std::fprintf(trace, "record\trate\tref_peak\tR\tlead\tcode\tR_amp\tonset_ms\tonset_rule\tend_ms\tend_rule\t"
                            "tpeak_ms\ttend_ms\ttend_rule\tponset_ms\tponset_rule\tppeak_ms\tref_tpe_ms\tref_rr_ms\n");
    }
    std::vector<std::filesystem::path> records;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".q1c") records.push_back(entry.path().parent_path() / entry.path().stem());
    if (records.empty()) {
        std::fprintf(stderr, "wave-harness: no .q1c records in %s\n", folder.c_str());
        return 1;
    }
    std::sort(records.begin(), records.end());
    std::printf("%-8s %5s %5s  %-22s %-22s %-22s %-22s\n", "record", "marks", "found", "QRS onset (ms)", "QRS end (ms)",
                "T end (ms)", "P onset (ms)");
    WaveErrors all;
    for (const auto& r : records) {
        WaveErrors e;
        try {
            e = ScoreQtdbRecord(r, rate);
        } catch (const std::exception& ex) {
            std::printf("%-8s failed: %s\n", r.filename().c_str(), ex.what());
            continue;
        }
        all.Add(e);
        if (trace) WriteTrace(trace, r.filename().string(), rate, e);
        std::printf("%-8s %5d %5d  %-22s %-22s %-22s %-22s\n", r.filename().c_str(), e.Refs, e.Matched, Cell(e.QrsOn).c_str(),
                    Cell(e.QrsEnd).c_str(), Cell(e.TEnd).c_str(), Cell(e.POn).c_str());
    }
    std::printf("%-8s %5d %5d  %-22s %-22s %-22s %-22s\n", "pooled", all.Refs, all.Matched, Cell(all.QrsOn).c_str(),
                Cell(all.QrsEnd).c_str(), Cell(all.TEnd).c_str(), Cell(all.POn).c_str());
    std::printf("matched and measured (both QRS bounds): %d of %d (%.1f %%)\n", all.Measured, all.Refs,
                all.Refs ? 100.0 * all.Measured / all.Refs : 0.0);
    if (trace) std::fclose(trace);
    std::printf("published (wavelet, Martinez 2004): QRS onset +5 +- 8, QRS end +1 +- 11, T end -2 +- 18\n");
    return 0;
}
