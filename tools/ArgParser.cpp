/*
 * Splits the command-line arguments once, in the constructor, into value options, flags and
 * positional arguments, checking each --name against the two allowed sets. The query methods then
 * only read those lists. Any misuse is thrown as UsageError with a message meant for the user.
 */
#include "tools/ArgParser.h"

#include <cerrno>
#include <cstdlib>

namespace corvena::tool {

ArgParser::ArgParser(const std::vector<std::string>& aArgs, const std::set<std::string>& aValueOptions,
                     const std::set<std::string>& aFlags) {
    for (std::size_t i = 0; i < aArgs.size(); ++i) {
        const std::string& a = aArgs[i];
        // Only arguments longer than two characters that begin with -- are options, so a lone --
        // or - is kept as positional.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::string name = a.substr(2);
            std::string value;
            bool inlineValue = false;
            // The split is at the first =, so --a=b=c gives name a and value b=c.
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            if (aValueOptions.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= aArgs.size()) throw UsageError{"option --" + name + " needs a value"};
                    // The next argument is taken as the value whatever it is, even one beginning
                    // with --.
                    value = aArgs[++i];
                }
                fValues.emplace_back(name, value);
            } else if (aFlags.count(name) && !inlineValue) {
                fFlags.insert(name);
            } else {
                throw UsageError{"unknown option --" + name};
            }
        } else {
            fPositional.push_back(a);
        }
    }
}

bool ArgParser::Has(const std::string& aName) const {
    if (fFlags.count(aName)) return true;
    for (const auto& [k, v] : fValues)
        if (k == aName) return true;
    return false;
}

std::optional<std::string> ArgParser::Value(const std::string& aName) const {
    std::optional<std::string> r;
    for (const auto& [k, v] : fValues)
        if (k == aName) r = v; // the last one wins
    return r;
}

std::string ArgParser::Required(const std::string& aName) const {
    auto v = Value(aName);
    if (!v) throw UsageError{"option --" + aName + " is required"};
    return *v;
}

long long ArgParser::Integer(const std::string& aName, long long aDefault) const {
    auto v = Value(aName);
    if (!v) return aDefault;
    // errno is cleared so ERANGE can only come from this conversion. An empty text, trailing
    // characters such as 12x, or a value beyond the range of long long are all refused.
    errno = 0;
    char* end = nullptr;
    long long r = std::strtoll(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || errno == ERANGE) throw UsageError{"option --" + aName + " needs a whole number"};
    return r;
}

double ArgParser::Number(const std::string& aName, double aDefault) const {
    auto v = Value(aName);
    if (!v) return aDefault;
    char* end = nullptr;
    // Accepts any form strtod reads, such as 2.5e3; an empty text or trailing characters are
    // refused.
    double r = std::strtod(v->c_str(), &end);
    if (v->empty() || *end != '\0') throw UsageError{"option --" + aName + " needs a number"};
    return r;
}

// Only positional arguments are counted; options and their values are not.
void ArgParser::ExpectPositional(std::size_t n) const {
    if (fPositional.size() != n)
        throw UsageError{"expected " + std::to_string(n) + " argument" + (n == 1 ? "" : "s")};
}

} // namespace corvena::tool
