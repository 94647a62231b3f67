#pragma once
#include <functional>
#include <string>
#include <vector>

namespace corvena::tool {

// A subcommand gets its arguments (without the tool and subcommand names)
// and returns the exit code. Errors are thrown; main prints them as
// "corvena-tool: <message>" and exits 1.
using CommandFn = std::function<int(const std::vector<std::string>& aArgs)>;

struct Command {
    std::string Name;
    std::string Usage;   // one line: "xml2xmmf IN OUT"
    std::string Summary; // what it does, one line
    CommandFn Run;
    std::string Details; // more lines for "<command> --help", may be empty
};

std::vector<Command>& Commands();

// Subcommand files register through a static object of this type.
struct RegisterCommand {
    RegisterCommand(std::string aName, std::string aUsage, std::string aSummary, CommandFn aRun,
                    std::string aDetails = {}) {
        Commands().push_back(
            {std::move(aName), std::move(aUsage), std::move(aSummary), std::move(aRun), std::move(aDetails)});
    }
};

// Thrown for wrong command-line usage; main adds the usage line.
struct UsageError {
    std::string Message;
};

} // namespace corvena::tool
