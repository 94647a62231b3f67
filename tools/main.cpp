// corvena-tool: the command-line face of the Corvena core libraries.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/ToolCommand.h"

namespace corvena::tool {
// A function-local static is built on its first call. This lets the RegisterCommand objects in
// other files register whatever the order of static initialisation across files.
std::vector<Command>& Commands() {
    static std::vector<Command> kCommands;
    return kCommands;
}
} // namespace corvena::tool

using namespace corvena::tool;

static void PrintHelp(std::ostream& out) {
    // Sorts a copy by name for display; the registry keeps registration order.
    auto cmds = Commands();
    std::sort(cmds.begin(), cmds.end(), [](const Command& a, const Command& b) { return a.Name < b.Name; });
    out << "usage: corvena-tool <command> [arguments]\n\ncommands:\n";
    for (const auto& c : cmds) out << "  " << c.Usage << "\n      " << c.Summary << "\n";
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help goes to stderr and the exit code is 1. An explicit help request
    // prints to stdout and exits 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 1 : 0;
    }
    const auto& cmds = Commands();
    // The first command with a matching name wins.
    auto it = std::find_if(cmds.begin(), cmds.end(), [&](const Command& c) { return c.Name == args[0]; });
    if (it == cmds.end()) {
        std::cerr << "corvena-tool: unknown command \"" << args[0] << "\" (see corvena-tool --help)\n";
        return 1;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // --help or -h counts only as the first argument after the command name; anywhere else it is
    // passed to the command.
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        std::cout << "usage: corvena-tool " << it->Usage << "\n" << it->Summary << "\n";
        if (!it->Details.empty()) std::cout << "\n" << it->Details;
        return 0;
    }
    // UsageError is a plain struct, not a std::exception, so it needs its own handler. Every
    // failure path ends with exit code 1.
    try {
        return it->Run(rest);
    } catch (const UsageError& e) {
        std::cerr << "corvena-tool: " << e.Message << "\nusage: corvena-tool " << it->Usage << "\n";
    } catch (const std::exception& e) {
        std::cerr << "corvena-tool: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "corvena-tool: unexpected error\n";
    }
    return 1;
}
