/*
 * Loads a .cvd recording, runs beat detection on it and reports the result in up to three forms
 * chosen by options: a CSV beat table, a beat file and a one-line JSON summary on stdout. The
 * detector lives in its own block, so the clock brackets only its creation, run and destruction.
 * The beats are then read back from the recording object with ListDetectedBeats. Exactly one
 * positional argument, the recording, is accepted.
 */
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/BeatDetection.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "tools/AnalyzeJson.h"
#include "tools/ArgParser.h"
#include "util/FileIO.h"

namespace corvena::tool {
namespace {

std::string JsonEscape(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        // The cast to unsigned char keeps bytes of 0x80 and above, which are negative as a signed
        // char, from being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
            o += buf;
            continue;
        }
        o += c;
    }
    return o;
}

int RunAnalyze(const std::vector<std::string>& aArgs)
{
    ArgParser args(aArgs, {"beats", "hdp"}, {"json", "no-filter", "no-measure"});
    args.ExpectPositional(1);
    const std::string file = args.Positional()[0];

    // Loaded as the download does: smoothing on, isoline correction off.
    TcvECGObject ecg;
    ecg.SetCorrectIsoline(false);
    ecg.LoadFromFile(file);
    ecg.SetFilter(!args.Has("no-filter"));

    const auto t0 = std::chrono::steady_clock::now();
    {
        auto det = CreateBeatDetector(ecg);
        // Measurement runs unless --no-measure is given.
        det->Execute(!args.Has("no-measure"));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::vector<DetectedBeat> beats = ListDetectedBeats(ecg);
    if (auto out = args.Value("beats")) {
        std::ostringstream s;
        // One line per beat and nothing else: other programs read this file.
        for (const DetectedBeat& b : beats)
            s << b.TimeCount << ',' << int(b.Code) << ',' << int(b.LeadChannel) << ',' << int(b.ChannelMap) << ','
              << b.q1R << ',' << int(b.qR) << ',' << b.Rj << ',' << b.RT << ',' << b.RT2 << ',' << b.PQ << ','
              << int(b.P1) << ',' << int(b.P2) << '\n';
        WriteFileAtomic(*out, s.str());
    }
    if (auto hdp = args.Value("hdp")) SaveBeatFile(*hdp, ecg.Beats());
    if (args.Has("json")) {
        std::map<int, int> perCode;
        for (const DetectedBeat& b : beats) ++perCode[b.Code];
        // Duration in seconds is samples divided by rate: 76800 samples at 256 Hz gives 300. A
        // rate of zero or less gives 0 rather than a division by it.
        const double duration = ecg.REG_MeasFreq() > 0 ? double(ecg.RangeTimeCount()) / ecg.REG_MeasFreq() : 0.0;
        std::ostringstream s;
        s << "{\"file\":\"" << JsonEscape(file) << "\",\"rate\":" << ecg.REG_MeasFreq()
          << ",\"channels\":" << ecg.REG_ChannelCount() << ",\"duration_s\":" << duration
          << ",\"beats\":" << beats.size() << ",\"codes\":{";
        bool first = true;
        // perCode is a std::map, so the codes come out in ascending order. The first flag puts
        // commas only between members.
        for (auto [code, n] : perCode) {
            s << (first ? "" : ",") << '"' << code << "\":" << n;
            first = false;
        }
        // Whatever AnalysisParamsJsonMembers returns is written after the seconds member, inside
        // the same object.
        s << "},\"seconds\":" << seconds << AnalysisParamsJsonMembers(ecg) << "}\n";
        std::fputs(s.str().c_str(), stdout);
    }
    return 0;
}

const RegisterCommand kRegister{
    "analyze", "analyze FILE.cvd [--beats OUT.csv] [--hdp OUT.HDP] [--json] [--no-filter] [--no-measure]",
    "detects the beats of a recording and writes the beat table", RunAnalyze};

} // namespace
} // namespace corvena::tool
