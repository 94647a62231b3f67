// corvena-tool sync: what a successful sign-in through the dialog does,
// without a window: sign in, store the login, synchronise, download and
// analyse every new recording, save the configuration and the database.
#include <iostream>

#include "config/DataRoot.h"
#include "server/ServiceAddress.h"
#include "server/cvcClientCore.h"
#include "tools/ArgParser.h"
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
    std::string password = args.Required("password");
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
              << " analysed=" << s.Analysed << " failed=" << s.Failed << " skipped=" << s.Skipped << "\n";
    return s.Failed > 0 ? 1 : 0;
}

const RegisterCommand kSync{
    "sync", "sync --data-dir DIR --server URL --login USER --password PASS [--reload-all]",
    "sign in to the service, bring the clinic up to date and download and analyse new recordings", RunSync};

} // namespace

} // namespace corvena::tool
