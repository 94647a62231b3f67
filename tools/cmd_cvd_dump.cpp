// cvd-dump: one channel or lead of a recording, one sample per line.
#include <cstdio>
#include <string>

#include "ecg/cvECGObject.h"
#include "tools/ArgParser.h"

namespace corvena::tool {
namespace {

// Prints samples of one channel or one lead as decimal integers, one per line, on stdout. All
// option checks run before the file is opened.
int Run(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {"channel", "lead", "start", "count"}, {"filter", "isoline", "isoline-on-load"});
    args.ExpectPositional(1);
    const bool byChannel = args.Has("channel");
    // Exactly one of the two must be given: both present and both absent compare equal and are
    // rejected.
    if (byChannel == args.Has("lead")) throw UsageError{"give either --channel or --lead"};
    const long long index = byChannel ? args.Integer("channel", 0) : args.Integer("lead", 0);
    const long long start = args.Integer("start", -1);
    const long long count = args.Integer("count", -1);
    // The -1 defaults above only stand for "absent": this check rejects a missing --start or
    // --count before either value is used.
    if (!args.Has("start") || !args.Has("count")) throw UsageError{"--start and --count are required"};
    // The upper bound is INT32_MAX because both values are narrowed to int32_t below.
    if (start < 0 || start > INT32_MAX) throw UsageError{"--start must be 0 or more"};
    if (count < 0 || count > INT32_MAX) throw UsageError{"--count must be 0 or more"};
    if (!byChannel && (index < 0 || index > 11)) throw UsageError{"--lead must be 0 ... 11"};
    if (byChannel && (index < 0 || index > 14)) throw UsageError{"--channel must be 0 ... 14"};

    TcvECGObject ecg;
    // Isoline correction can be switched on before the load, after it, or both, as separate
    // options.
    if (args.Has("isoline-on-load")) ecg.SetCorrectIsoline(true);
    ecg.LoadFromFile(args.Positional()[0]);
    if (args.Has("isoline")) ecg.SetCorrectIsoline(true);
    if (args.Has("filter")) ecg.SetFilter(true);
    const auto s = static_cast<int32_t>(start);
    const auto n = static_cast<int32_t>(count);
    const TcvSmallIntArray buf =
        byChannel ? ecg.GetChannelBuf(static_cast<int>(index), s, n) : ecg.GetLeadBuf(static_cast<int>(index), s, n);
    std::string out;
    // Six characters per sample is only a first guess at the size; the string grows when the
    // output is longer.
    out.reserve(buf.size() * 6);
    for (int16_t v : buf) {
        out += std::to_string(v);
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

const RegisterCommand kRegister("cvd-dump",
                                "cvd-dump FILE (--channel C | --lead K) --start S --count N [--filter] [--isoline] "
                                "[--isoline-on-load]",
                                "print samples of a channel (0-based) or a lead (0-11), one per line", Run);

} // namespace
} // namespace corvena::tool
