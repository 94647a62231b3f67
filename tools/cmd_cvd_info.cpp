// cvd-info: the recording's header values as one JSON object.
#include <cstdio>
#include <string>

#include "ecg/cvECGObject.h"
#include "tools/ArgParser.h"
#include "util/DateTime.h"

namespace corvena::tool {
namespace {

int Run(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {}, {});
    args.ExpectPositional(1);
    TcvECGObject ecg;
    ecg.LoadFromFile(args.Positional()[0]);
    // One line of JSON with no escaping. Entry reads "Cable" only for TEntry::Cable and
    // "FingerElectrode" for any other value. RegNum is cast to unsigned to match %u.
    std::printf("{\"MeasFreq\":%d,\"Entry\":\"%s\",\"ChannelCount\":%d,\"RangeTimeCount\":%d,\"MaxDataValue\":%d,"
                "\"StartDateTime\":\"%s\",\"RegNum\":%u,\"RangeInMinutes\":%d}\n",
                ecg.REG_MeasFreq(), ecg.REG_Entry() == TEntry::Cable ? "Cable" : "FingerElectrode",
                ecg.REG_ChannelCount(), ecg.RangeTimeCount(), ecg.MaxDataValue(),
                FormatDateTimeIso(ecg.StartDateTime()).c_str(), static_cast<unsigned>(ecg.RegNum()),
                ecg.RangeInMinutes());
    return 0;
}

const RegisterCommand kRegister("cvd-info", "cvd-info FILE", "print a .cvd recording's header values as JSON", Run);

} // namespace
} // namespace corvena::tool
