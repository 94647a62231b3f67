// hdp-copy: rewrites a beat file of any format in the current one.
#include <string>

#include "ecg/HX2Objs.h"
#include "tools/ArgParser.h"

namespace corvena::tool {
namespace {

int Run(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {}, {});
    args.ExpectPositional(2);
    ThxBeatBlockTable table;
    LoadBeatFile(args.Positional()[0], table);
    SaveBeatFile(args.Positional()[1], table);
    return 0;
}

const RegisterCommand kRegister("hdp-copy", "hdp-copy IN OUT",
                                "read a .HDP beat file of any format and write it in the current one", Run);

} // namespace
} // namespace corvena::tool
