// The corvena-server program as run.sh starts it, and the WFDB import.
#include "tests/devserver/DevserverHarness.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "devserver/DemoClinic.h"
#include "devserver/WfdbImporter.h"
#include "tests/support/TestFiles.h"

using namespace corvena;
using namespace corvena::devserver;
using namespace corvena::devserver::testing;

namespace {

// Encoded once and passed as the LM value of every query below.
const std::string kAllTime = Enc("30.12.1899 00:00:00");

// Pid -1 and a null Out mean the pipe could not be made.
struct Child {
    pid_t Pid = -1;
    FILE* Out = nullptr;
};

Child Spawn(const std::vector<std::string>& aArgs) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe so the parent can read the line
        // announcing the port.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does no PATH search, so the first argument must be the program's full path.
        execv(argv[0], argv.data());
        // Reached only if exec failed; _exit skips the parent's atexit handlers and stream flushes
        // copied into the child.
        _exit(127);
    }
    // The parent closes its copy of the write end so reads see end of file once the child exits.
    close(fds[1]);
    return Child{pid, fdopen(fds[0], "r")};
}

int WaitExit(pid_t aPid) {
    int status = 0;
    waitpid(aPid, &status, 0);
    // A normal exit gives its code; death by a signal gives 128 plus the signal number, for
    // example 143 for SIGTERM, so a 0 below means the server exits normally on SIGTERM.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

#ifdef CORVENA_SERVER_PATH
TEST(DevserverBinary, StartsOnAFreePortAndStopsOnSignal) {
    ServerHarness temp; // for its folder only
    const std::string db = (temp.Dir() / "demo.sqlite").string();
    // Port 0 lets the system choose a free port, which the server prints on its first line.
    Child c = Spawn({CORVENA_SERVER_PATH, "--db", db, "--demo", "--port", "0"});
    ASSERT_GT(c.Pid, 0);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, c.Out), nullptr);
    std::string text = line;
    const std::string prefix = "corvena-server: listening on http://127.0.0.1:";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    // stoi stops at the first non-digit, so the text after the port number is ignored.
    int port = std::stoi(text.substr(prefix.size()));

    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/cv?act=g_auth&Login=demo&pwd=omed");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("PID=\""), std::string::npos);

    kill(c.Pid, SIGTERM);
    EXPECT_EQ(WaitExit(c.Pid), 0);
    fclose(c.Out);

    // The operator confirms the pending recorder without serving.
    EXPECT_EQ(test::RunCommand({CORVENA_SERVER_PATH, "--db", db, "--confirm-recorders", "--no-serve"}).ExitCode, 0);
    ClinicStore store(db);
    ClinicChanges all = store.Changes(store.ClinicIdOf(store.FirstClinicGuid()), 0);
    ASSERT_EQ(all.Regs.Items.size(), 3u);
    // After confirmation none of the three recorders is left in another status.
    for (const RegRow& r : all.Regs.Items) EXPECT_EQ(r.Status, kStatusNormal);

    // Without --db the program exits with 2.
    EXPECT_EQ(test::RunCommand({CORVENA_SERVER_PATH, "--port", "1"}).ExitCode, 2); // no --db: usage
}
#endif

TEST(DevserverImport, WfdbRecordsBecomeRecordingsOfOnePatient) {
    const std::filesystem::path source = std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb";
    // Skipped when the shared PhysioNet data is not installed.
    if (!std::filesystem::exists(source / "sel104.hea")) GTEST_SKIP() << "no PhysioNet records";
    ServerOptions o;
    o.Demo = true;
    ServerHarness server(o, false);
    // A folder holding one record, linked in place.
    std::filesystem::path folder = server.Dir() / "wfdb";
    std::filesystem::create_directories(folder);
    // Symbolic links give the importer a folder with just this record without copying the data.
    for (const char* ext : {".hea", ".dat"})
        std::filesystem::create_symlink(source / (std::string("sel104") + ext), folder / (std::string("sel104") + ext));
    // The importer reports one record imported.
    EXPECT_EQ(ImportWfdbFolder(server.Store(), server.App().Recordings(), folder), 1);

    server.Start();
    server.SignInOk(kDemoLogin, kDemoPassword);
    Reply r = server.Cmd("gq_client", "&LM=" + kAllTime);
    TxmlTEG* client = r.InAuth("Client");
    ASSERT_NE(client, nullptr);
    std::string patient;
    for (auto& [id, p] : ById(client->SubTEGs().SearchByName("Pats")))
        if (p->ParamByName("FirstName") == "PhysioNet") patient = id;
    ASSERT_FALSE(patient.empty());
    std::set<std::string> invs;
    for (auto& [id, inv] : ById(client->SubTEGs().SearchByName("Invs")))
        if (inv->ParamByName("pGUID") == patient) invs.insert(id);
    std::shared_ptr<Item> rec;
    for (auto& [id, t] : ById(client->SubTEGs().SearchByName("Recs")))
        if (invs.count(t->ParamByName("InvID"))) rec = t;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->IntParamByName("Duration"), 900); // 225000 samples at 250 Hz
    EXPECT_EQ(rec->IntParamByName("Entry"), kEntryCable);

    Reply d = server.Get("/cv?act=gq_download&PID=" + server.PID + "&[RecID]=" + rec->ParamByName("ID"));
    ASSERT_EQ(d.Status, 200);
    EXPECT_EQ(static_cast<long long>(d.Body.size()), rec->IntParamByName("RecSize"));
    EXPECT_EQ(d.Body.substr(0, 2), "CV");
    // Low nibble of byte 18 holds the channel count.
    EXPECT_EQ(static_cast<unsigned char>(d.Body[18]) & 15, 2); // two channels
}
