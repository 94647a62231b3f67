// corvena-tool db-dump: the local database as JSON on stdout.
#include <iostream>

#include "config/ClientsDBJson.h"
#include "config/DataRoot.h"
#include "tools/ArgParser.h"

namespace corvena::tool {
namespace {

// With --data-dir its path goes to ResolveDataRoot; without it an empty optional does, and
// ResolveDataRoot picks the root. Positional arguments are rejected.
int RunDbDump(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {"data-dir"}, {});
    args.ExpectPositional(0);
    std::optional<std::filesystem::path> dir;
    if (auto v = args.Value("data-dir")) dir = *v;
    TDataPaths paths(ResolveDataRoot(dir));
    TcvcConfig config(paths);
    std::cout << ClientsDatabaseJson(config) << "\n";
    return 0;
}

const RegisterCommand kRegister{"db-dump", "db-dump [--data-dir DIR]",
                                "print the local database (Data/ClientsDB.xmmf) as JSON", RunDbDump};

} // namespace
} // namespace corvena::tool
