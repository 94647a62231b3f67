// Detector accuracy on the PhysioNet reference records: every record of
// mitdb and nstdb imported at 256 and 512 samples/s, analysed as the
// download does and scored beat by beat (EC57 style: 150 ms window, first
// 5 minutes not scored, code-4 fillers not counted). Prints Se and +P per
// record and the gross figures. Not a Google Benchmark: it has its own main.
// After the run time each record line carries the typing of the beats found:
// wide-QRS typing (code 3 against L, R, a, V, E, B; F, Q and paced beats not
// counted) and the ventricular class (code 3 against V, E), Se and +P each;
// two lines after the gross line pool them.
//
// Usage: bench_accuracy [DATA_DIR] [--rate R] [--db mitdb|nstdb] [--record NAME]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/BeatScoring.h"
#include "bench/RecordSelection.h"

namespace fs = std::filesystem;
using namespace corvena;

int main(int argc, char** argv)
{
    const bench::RecordSelection sel = bench::RecordSelection::FromArguments(argc, argv);
    const fs::path& data = sel.Data;
    if (!fs::is_directory(data)) {
        std::fprintf(stderr, "bench_accuracy: no data folder %s\n", data.string().c_str());
        return 1;
    }
    int failures = 0;
    for (int rate : sel.Rates) {
        for (const std::string& db : sel.Databases) {
            if (!fs::is_directory(data / db)) continue;
            const std::vector<fs::path> records = sel.Records(db);
            BeatScore gross;
            TypingScores grossTyping;
            std::printf("%s at %d Hz\n%-8s %7s %6s %6s %6s %8s %8s %6s %8s %8s %8s %8s\n", db.c_str(), rate, "record", "beats",
                        "TP", "FN", "FP", "Se%", "+P%", "sec", "wideSe%", "wide+P%", "ventSe%", "vent+P%");
            for (const fs::path& r : records) {
                try {
                    RecordAccuracy a = MeasureRecordAccuracy(r, rate);
                    gross += a.Score;
                    grossTyping.Wide += a.Typing.Wide;
                    grossTyping.Ventricular += a.Typing.Ventricular;
                    std::printf("%-8s %7lld %6lld %6lld %6lld %8.2f %8.2f %6.2f %8.2f %8.2f %8.2f %8.2f\n", a.Record.c_str(),
                                static_cast<long long>(a.Score.TP + a.Score.FN), static_cast<long long>(a.Score.TP),
                                static_cast<long long>(a.Score.FN), static_cast<long long>(a.Score.FP), 100 * a.Score.Se(),
                                100 * a.Score.PP(), a.Seconds, 100 * a.Typing.Wide.Se(), 100 * a.Typing.Wide.PP(),
                                100 * a.Typing.Ventricular.Se(), 100 * a.Typing.Ventricular.PP());
                } catch (const std::exception& ex) {
                    ++failures;
                    std::printf("%-8s error: %s\n", r.filename().string().c_str(), ex.what());
                }
                std::fflush(stdout);
            }
            std::printf("%-8s %7lld %6lld %6lld %6lld %8.2f %8.2f\n", "gross", static_cast<long long>(gross.TP + gross.FN),
                        static_cast<long long>(gross.TP), static_cast<long long>(gross.FN), static_cast<long long>(gross.FP),
                        100 * gross.Se(), 100 * gross.PP());
            auto typingLine = [](const char* aName, const TypingScore& t) {
                std::printf("%-8s %7s %6lld %6lld %6lld %8.2f %8.2f\n", aName, "", static_cast<long long>(t.TP),
                            static_cast<long long>(t.FN), static_cast<long long>(t.FP), 100 * t.Se(), 100 * t.PP());
            };
            typingLine("wide", grossTyping.Wide);
            typingLine("vent", grossTyping.Ventricular);
            std::printf("\n");
        }
    }
    return failures ? 1 : 0;
}
