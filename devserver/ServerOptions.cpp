/*
 * Parses the command line in one pass into ServerOptions, then checks the options against each
 * other and fills in the default recordings folder. Every problem is an OptionError whose text
 * names the option, ready to print beside ServerUsage.
 */
#include "devserver/ServerOptions.h"

#include <charconv>

namespace corvena::devserver {

namespace {
// The whole text must be a number within [aMin, aMax]: "80x", " 80" and "+80" fail, and "-1"
// parses but fails the port's range.
int ParseInt(const std::string& aText, const std::string& aOption, int aMin, int aMax) {
    int v = 0;
    auto [p, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v);
    if (ec != std::errc{} || p != aText.data() + aText.size() || v < aMin || v > aMax)
        throw OptionError(aOption + " wants a number from " + std::to_string(aMin) + " to " + std::to_string(aMax));
    return v;
}
} // namespace

bool IsVersionText(const std::string& aText) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = aText.find('.', start);
        std::string part = aText.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || ec != std::errc{} || p != part.data() + part.size() || v > 65535) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

std::string ServerUsage() {
    return "usage: corvena-server --db FILE [--port 8080] [--listen 127.0.0.1] [--recordings DIR]\n"
           "                      [--demo] [--import-wfdb DIR]... [--confirm-recorders]\n"
           "                      [--auto-confirm-recorders] [--session-idle SECONDS]\n"
           "                      [--update-version X.Y.Z.W --update-file PATH [--update-min-version X.Y.Z.W]]\n"
           "                      [--no-serve]\n"
           "  --port 0 picks a free port; the URL is printed once the server listens.\n"
           "  --demo seeds an empty database with the demo clinic (login demo, password demo).\n"
           "  --confirm-recorders confirms every recorder awaiting the operator.\n"
           "  --no-serve does the seeding, imports and confirmations, then exits.\n";
}

ServerOptions ParseServerOptions(const std::vector<std::string>& aArgs) {
    ServerOptions o;
    for (std::size_t i = 0; i < aArgs.size(); ++i) {
        const std::string& a = aArgs[i];
        // Captures i by reference, so taking a value moves the loop past it: "--port 0" uses two
        // entries.
        auto value = [&]() -> std::string {
            if (i + 1 >= aArgs.size()) throw OptionError(a + " wants a value");
            return aArgs[++i];
        };
        // A repeated option keeps its last value, except --import-wfdb, which collects one folder
        // per use.
        if (a == "--db") o.Db = value();
        else if (a == "--port") o.Port = ParseInt(value(), a, 0, 65535);
        else if (a == "--listen") o.Listen = value();
        else if (a == "--recordings") o.Recordings = value();
        else if (a == "--demo") o.Demo = true;
        else if (a == "--import-wfdb") o.ImportWfdb.push_back(value());
        else if (a == "--update-version") o.UpdateVersion = value();
        else if (a == "--update-min-version") o.UpdateMinVersion = value();
        else if (a == "--update-file") o.UpdateFile = value();
        else if (a == "--confirm-recorders") o.ConfirmRecorders = true;
        else if (a == "--auto-confirm-recorders") o.AutoConfirmRecorders = true;
        else if (a == "--session-idle") o.SessionIdleSeconds = ParseInt(value(), a, 1, 7 * 24 * 3600);
        else if (a == "--no-serve") o.NoServe = true;
        else if (a == "--help" || a == "-h") o.Help = true;
        else throw OptionError("unknown option " + a);
    }
    // Help skips the checks, so --help works without --db.
    if (o.Help) return o;
    if (o.Db.empty()) throw OptionError("--db FILE is required");
    // Both given or neither; --update-min-version alone passes these checks.
    if (o.UpdateVersion.empty() != o.UpdateFile.empty())
        throw OptionError("--update-version and --update-file go together");
    if (!o.UpdateVersion.empty() && !IsVersionText(o.UpdateVersion))
        throw OptionError("--update-version wants X.Y.Z.W");
    if (!o.UpdateMinVersion.empty() && !IsVersionText(o.UpdateMinVersion))
        throw OptionError("--update-min-version wants X.Y.Z.W");
    // Appends to the full database path, so --db clinic.db gives clinic.db-recordings beside it.
    if (o.Recordings.empty()) {
        o.Recordings = o.Db;
        o.Recordings += "-recordings";
    }
    return o;
}

} // namespace corvena::devserver
