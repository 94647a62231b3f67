#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devserver/ClinicStore.h"
#include "devserver/CommandService.h"
#include "devserver/HttpService.h"
#include "devserver/RecordingStore.h"
#include "devserver/ServerOptions.h"
#include "devserver/SessionTable.h"

namespace corvena::devserver {

// The whole service wired together: main() runs it, tests start it
// in-process on a free loopback port.
class ServerApp {
public:
    using Log = std::function<void(const std::string&)>;

    // Opens the database and does the one-off work the options ask for
    // (demo seeding, imports, recorder confirmation).
    // aClock replaces the wall clock of the stored stamps (tests).
    explicit ServerApp(const ServerOptions& aOptions, Log aLog = {}, std::function<TDateTime()> aClock = {});
    ~ServerApp();

    // Binds the listening socket; returns the port (throws when it cannot).
    int Bind();
    // Serves on the calling thread until Stop().
    bool Serve();
    // Binds and serves on a thread of its own; returns the port.
    int Start();
    void Stop();

    ClinicStore& Store() { return *fStore; }
    SessionTable& Sessions() { return *fSessions; }
    RecordingStore& Recordings() { return *fRecordings; }
    int Port() const { return fPort; }

private:
    ServerOptions fOptions;
    Log fLog;
    std::unique_ptr<ClinicStore> fStore;
    std::unique_ptr<SessionTable> fSessions;
    std::unique_ptr<RecordingStore> fRecordings;
    std::unique_ptr<CommandService> fCommands;
    std::unique_ptr<HttpService> fHttp;
    std::thread fThread;
    int fPort = -1;
};

} // namespace corvena::devserver
