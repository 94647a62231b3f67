#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/ToolCommand.h"

namespace corvena::tool {

// Small "--name value" / "--flag" parser shared by the subcommands.
class ArgParser {
public:
    // aValueOptions take a value; aFlags take none. Anything else starting
    // with "--" is a usage error; the rest are positional.
    ArgParser(const std::vector<std::string>& aArgs, const std::set<std::string>& aValueOptions,
              const std::set<std::string>& aFlags);

    bool Has(const std::string& aName) const;
    std::optional<std::string> Value(const std::string& aName) const;
    std::string Required(const std::string& aName) const;
    long long Integer(const std::string& aName, long long aDefault) const;
    double Number(const std::string& aName, double aDefault) const;
    const std::vector<std::string>& Positional() const { return fPositional; }
    // Throws a usage error unless there are exactly n positional arguments.
    void ExpectPositional(std::size_t n) const;

private:
    std::vector<std::pair<std::string, std::string>> fValues;
    std::set<std::string> fFlags;
    std::vector<std::string> fPositional;
};

} // namespace corvena::tool
