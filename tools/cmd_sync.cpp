// corvena-tool sync: what a successful sign-in through the dialog does,
// without a window: sign in, store the login, synchronise, download and
// analyse every new recording, save the configuration and the database.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "config/DataRoot.h"
#include "server/ServiceAddress.h"
#include "server/cvcClientCore.h"
#include "tools/ArgParser.h"
#include "tools/PasswordInput.h"
#include "tools/ToolCommand.h"

namespace corvena::tool {

namespace {

// Messages go to stderr; questions are answered as a batch job would: no
// program update is fetched without a person to install it.
class StderrSink : public TMessageSink {
public:
    void inform(const std::string& aText) override { std::cerr << aText << "\n"; }
    bool confirm(const std::string& aText) override {
        std::cerr << aText << " [no]\n";
        return false;
    }
};

int RunSync(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {"data-dir", "server", "login", "password"}, {"reload-all"});
    args.ExpectPositional(0);
    std::string url = args.Required("server");
    std::string login = args.Required("login");
    std::string password;
    if (auto given = args.Value("password"))
        password = *given;
    else if (auto read = PasswordFromEnvironmentOrInput())
        password = *read;
    else
        throw UsageError{"no password: set CORVENA_PASSWORD or write it on standard input"};
    try {
        ParseServiceUrl(url);
    } catch (const std::exception& e) {
        throw UsageError{e.what()};
    }
    std::optional<std::filesystem::path> dataDir;
    if (auto dir = args.Value("data-dir")) dataDir = *dir;
    TDataPaths paths(ResolveDataRoot(dataDir));
    StderrSink sink;
    TcvcClientCore core(paths, sink);
    core.SetServiceUrl(url);
    auto& events = core.Events();
    events.OnDownloadProgress = [](int aPosition, int aMax) {
        if (aPosition >= 0) std::cerr << "record " << aPosition + 1 << " of " << aMax + 1 << "\n";
    };
    events.OnUpdateDownloaded = [](const std::string& aFile) {
        std::cerr << "program update downloaded to " << aFile << " (not installed)\n";
    };
    // For the tests that stop a synchronisation at every step of its
    // download: the program kills itself, as a crash would,
    // right after the given step (counted from 1). Unset, it does nothing.
    if (const char* at = std::getenv("CORVENA_TEST_KILL_AT_STEP"); at && *at) {
        events.OnRecordStep = [stop = std::atol(at), count = 0L](const TRecObject&, TRecordStep) mutable {
            if (++count == stop) std::raise(SIGKILL);
        };
    }

    std::cerr << "signing in to " << url << " as " << login << "\n";
    uint8_t r = core.SignIn(login, ReversePassword(password));
    if (r != 0 && r != srAvailableNewVersion && r != srNeedToUpdate) return 1; // the sink printed why

    TSignInChoice choice;
    choice.Login = login;
    choice.Password = password;
    choice.AutoSynch = core.Config().AutoSynch();
    choice.SavePass = core.Config().SavePass();
    choice.IsUpdateAll = args.Has("reload-all");
    TDownloadSummary s = core.CompleteSignIn(choice);

    std::cout << "clinic=" << core.Client().ID() << " records=" << s.Records << " downloaded=" << s.Downloaded
              << " analysed=" << s.Analysed << " failed=" << s.Failed << " skipped=" << s.Skipped
              << " completed=" << s.Completed << " unanalysed=" << s.NotAnalysed << "\n";
    return s.Failed > 0 || s.NotAnalysed > 0 ? 1 : 0;
}

const RegisterCommand kSync{
    "sync", "sync --data-dir DIR --server URL --login USER [--password PASS] [--reload-all]",
    "sign in to the service, bring the clinic up to date and download and analyse new recordings", RunSync,
    "Without --password the password is taken from the CORVENA_PASSWORD environment\n"
    "variable, or else read as one line from standard input (without echo on a\n"
    "terminal). Prefer these: a password on the command line can be read by every\n"
    "user of this machine in the process list.\n"
    "\n"
    "A run stopped half-way (a crash or a kill) is completed by the next run:\n"
    "recordings on disk without their beat file or summary values are analysed\n"
    "again. The exit status is 1 when a download failed or a recording could not be\n"
    "analysed; those recordings are tried again at the next run.\n"};

} // namespace

} // namespace corvena::tool
