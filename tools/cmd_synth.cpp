/*
 * Builds a synthetic ECG recording from options and writes it as a .cvd file. With --truth it also
 * writes the generated beats as CSV after the recording. Each option falls back to the matching
 * SynthOptions field, so unset options keep that struct's defaults.
 */
#include <string>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "tools/ArgParser.h"
#include "util/DateTime.h"
#include "util/FileIO.h"

namespace corvena::tool {
namespace {

int RunSynth(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs,
                   {"out", "rate", "seconds", "channels", "hr", "pvc-every", "noise", "truth", "seed", "regnum", "start"},
                   {"no-wander"});
    args.ExpectPositional(0);
    SynthOptions o;
    const std::string out = args.Required("out");
    o.Rate = static_cast<int>(args.Integer("rate", o.Rate));
    o.Seconds = args.Number("seconds", o.Seconds);
    o.Channels = static_cast<int>(args.Integer("channels", o.Channels));
    o.HeartRate = args.Number("hr", o.HeartRate);
    o.PvcEvery = static_cast<int>(args.Integer("pvc-every", o.PvcEvery));
    o.NoiseMv = args.Number("noise", o.NoiseMv);
    // The seed passes through long long and back. A negative argument wraps, so -1 becomes 2^64-1.
    o.Seed = static_cast<uint64_t>(args.Integer("seed", static_cast<long long>(o.Seed)));
    const long long regNum = args.Integer("regnum", o.RegNum);
    // The range is checked before narrowing to uint16_t, so 70000 is rejected rather than wrapping
    // to 4464.
    if (regNum < 0 || regNum > 65535) throw UsageError{"option --regnum needs a number from 0 to 65535"};
    o.RegNum = static_cast<uint16_t>(regNum);
    if (auto start = args.Value("start")) {
        auto t = ParseDateTimeDMY(*start);
        // Text that ParseDateTimeDMY cannot read is a usage error, not a default start.
        if (!t) throw UsageError{"option --start needs \"dd.mm.yyyy hh:mm\""};
        o.Start = DecodeDateTime(*t);
    }
    o.BaselineWander = !args.Has("no-wander");

    SynthRecording rec = SynthesizeEcg(o);
    WriteCvdFile(out, rec.Header, rec.Frames);
    if (auto truth = args.Value("truth")) WriteFileAtomic(*truth, FormatSynthTruthCsv(rec.Beats));
    return 0;
}

const RegisterCommand kRegister{
    "synth",
    "synth --out FILE.cvd [--rate R] [--seconds S] [--channels 1|3|9] [--hr BPM] [--pvc-every N] [--noise MV] "
    "[--truth OUT.csv] [--seed N] [--regnum N] [--start \"dd.mm.yyyy hh:mm\"] [--no-wander]",
    "writes a synthetic ECG recording (and its true beats and wave boundaries)", RunSynth};

} // namespace
} // namespace corvena::tool
