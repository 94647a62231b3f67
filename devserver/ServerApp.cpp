/*
 * Builds the service from parsed options: storage first, then the one-off start work, then the
 * command and HTTP layers that borrow the stores by reference. Start serves on a background thread
 * and Serve on the caller's. The destructor stops and joins before any member is torn down, since
 * a std::thread still joinable when destroyed ends the program.
 */
#include "devserver/ServerApp.h"

#include "devserver/DemoClinic.h"
#include "devserver/Secrets.h"
#include "devserver/WfdbImporter.h"

namespace corvena::devserver {

namespace {
ServiceConfig ConfigOf(const ServerOptions& o) {
    ServiceConfig c;
    c.ConfirmNewRecorders = o.AutoConfirmRecorders;
    if (!o.UpdateFile.empty()) {
        c.UpdateFile = o.UpdateFile;
        c.Offer.AvailableVersion = o.UpdateVersion;
        c.Offer.MustUpdateToVersion = o.UpdateMinVersion.empty() ? "0.0.0.0" : o.UpdateMinVersion;
        std::string name = o.UpdateFile.filename().string();
        // The path is what the client asks for; a name of the file's own is
        // used only when it is a plain one.
        c.Offer.UpdatePath = "/update/" + (RecordingStore::IsPlainFileName(name) ? name : "corvena-setup.exe");
    }
    return c;
}
} // namespace

ServerApp::ServerApp(const ServerOptions& aOptions, Log aLog, std::function<TDateTime()> aClock)
    : fOptions(aOptions), fLog(std::move(aLog)) {
    // An empty log becomes a no-op, so later calls need no check.
    if (!fLog) fLog = [](const std::string&) {};
    InitSecrets();
    fStore = std::make_unique<ClinicStore>(fOptions.Db.string(), std::move(aClock));
    fRecordings = std::make_unique<RecordingStore>(fOptions.Recordings);
    fSessions = std::make_unique<SessionTable>(std::chrono::seconds(fOptions.SessionIdleSeconds));
    if (fOptions.Demo) {
        // Seeds only a database without clinics, so starting again with --demo never adds a second
        // demo clinic.
        if (fStore->HasClinics()) {
            fLog("the database has a clinic already; no demo seeding");
        } else {
            DemoSummary s = SeedDemoClinic(*fStore, fStore->Now());
            fLog("demo clinic seeded: " + std::to_string(s.Records) + " records; login \"demo\", password \"demo\"");
        }
    }
    for (const auto& dir : fOptions.ImportWfdb) {
        int n = ImportWfdbFolder(*fStore, *fRecordings, dir);
        fLog("imported " + std::to_string(n) + " WFDB records from " + dir.string());
    }
    if (fOptions.ConfirmRecorders) {
        int n = fStore->ConfirmPendingRecorders();
        fLog("confirmed " + std::to_string(n) + " recorders");
    }
    // Made after seeding, imports and confirmations, so no request can be served before that start
    // work ends.
    fCommands = std::make_unique<CommandService>(*fStore, *fSessions, *fRecordings, ConfigOf(fOptions));
    fHttp = std::make_unique<HttpService>(*fCommands);
}

ServerApp::~ServerApp() { Stop(); }

int ServerApp::Bind() {
    fPort = fHttp->Bind(fOptions.Listen, fOptions.Port);
    // A port of 0 or less means the bind failed; with option port 0 the returned value is the port
    // actually picked.
    if (fPort <= 0)
        throw std::runtime_error("cannot listen on " + fOptions.Listen + ":" + std::to_string(fOptions.Port));
    return fPort;
}

bool ServerApp::Serve() { return fHttp->Run(); }

int ServerApp::Start() {
    int port = Bind();
    fThread = std::thread([this] { fHttp->Run(); });
    // Bound already, so clients may connect now; wait until requests are served.
    while (!fHttp->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void ServerApp::Stop() {
    if (fHttp) fHttp->Stop();
    if (fThread.joinable()) fThread.join();
}

} // namespace corvena::devserver
