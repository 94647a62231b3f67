// The client core against the reference service (corvena-server --demo) on
// a free loopback port: sign-in, full and incremental synchronisation with
// download and analysis, every change exchange, reload, a wrong password,
// an expired session in mid-synchronisation, two clinics on one data root,
// and downloads broken on their way by a forwarding shim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "server/ServiceAddress.h"
#include "server/cvcClientCore.h"
#include "tests/support/ForwardingShim.h"
#include "tests/support/ReferenceService.h"
#include "tests/support/TestFiles.h"

using namespace corvena;
namespace fs = std::filesystem;

#ifdef CORVENA_SERVER_PATH

namespace {

// Gathers the text of each inform call so tests can check for no message or exactly one, and
// declines every confirm question the core asks.
struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string&) override { return false; }
};

// The name joins the tag with a random number, so each test (SetUp passes the test name) gets its
// own folder. Anything already at that path is removed first, so the folder starts empty.
fs::path FreshFolder(const std::string& aTag) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("corvena-sync-" + aTag + "-" + std::to_string(rd()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string FileBytes(const fs::path& aFile) {
    // Opened in binary mode so the string holds the file's exact bytes, ready to compare byte for
    // byte with what the service served.
    std::ifstream f(aFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// What a broken download could leave behind: its temporary or any other ".part" file.
std::vector<fs::path> PartFiles(const fs::path& aRoot) {
    // The recursive iterator throws if aRoot does not exist, so callers pass a root that a sign-in
    // has already filled.
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(aRoot))
        if (e.path().extension() == ".part") found.push_back(e.path());
    return found;
}

// Each test gets a reference service started in demo mode with recorders confirmed automatically
// under fFolder/service, and a core whose data root is fFolder/client.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests never share a data root.
        fFolder = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fService = std::make_unique<test::ReferenceService>(CORVENA_SERVER_PATH, fFolder / "service",
                                                             std::vector<std::string>{"--demo", "--auto-confirm-recorders"});
        // The service must be running before MakeCore, because the core is pointed at the
        // service's URL.
        fService->Start();
        fCore = MakeCore();
    }
    void TearDown() override {
        // The core is dropped first, then the service, and only then is the folder removed, so
        // nothing still works in the folder while it is being deleted.
        fCore.reset();
        fService.reset();
        fs::remove_all(fFolder);
    }
    std::unique_ptr<TcvcClientCore> MakeCore() { return MakeCoreAt(fFolder / "client", fService->Url()); }
    // All cores share fSink, so messages from a second core on another root land in the same
    // Informs list.
    std::unique_ptr<TcvcClientCore> MakeCoreAt(const fs::path& aRoot, const std::string& aUrl) {
        auto core = std::make_unique<TcvcClientCore>(TDataPaths(aRoot), fSink);
        core->SetServiceUrl(aUrl);
        return core;
    }
    // Sign-in runs in two steps: SignIn with the reversed password must return 0, then
    // CompleteSignIn with the plain password carries the choice. aReloadAll sets IsUpdateAll,
    // which later tests show fetches every recording again.
    TDownloadSummary SignInAndSync(TcvcClientCore& aCore, bool aReloadAll = false) {
        EXPECT_EQ(aCore.SignIn("demo", ReversePassword("demo")), 0);
        TSignInChoice choice;
        choice.Login = "demo";
        choice.Password = "demo";
        choice.IsUpdateAll = aReloadAll;
        return aCore.CompleteSignIn(choice);
    }
    // Records whose recording has a home below Data/.
    int RecordsWithFiles(TClientObject& aClinic) {
        int n = 0;
        // The bool is added as 0 or 1. A record counts only if it has a recorder and is not marked
        // deleted, which is the number a full download is expected to fetch.
        for (const auto& rec : aClinic.Recs()) n += rec->Reg() != nullptr && rec->Status() != kStatusDeleted;
        return n;
    }
    fs::path RecordFile(TRecObject& aRec, const char* aExt) { return RecordFileAt(fFolder / "client", aRec, aExt); }
    // The path comes from the recorder's model and number plus the record number and extension.
    // aRec must have a recorder, because Reg() is dereferenced without a check.
    fs::path RecordFileAt(const fs::path& aRoot, TRecObject& aRec, const char* aExt) {
        TRegObject* reg = aRec.Reg();
        return TDataPaths(aRoot).RecordFile(reg->Model(), reg->RegNo(), aRec.RecNo(), aExt);
    }

    fs::path fFolder;
    // Declared before fCore and passed to it by reference, so the sink is destroyed after the
    // core.
    RecordingSink fSink;
    std::unique_ptr<test::ReferenceService> fService;
    std::unique_ptr<TcvcClientCore> fCore;
};

} // namespace

TEST_F(SyncTest, FirstSignInDownloadsAndAnalysesEverythingAndTheSecondNothing) {
    TDownloadSummary first = SignInAndSync(*fCore);
    TClientObject& clinic = fCore->Client();
    ASSERT_GT(clinic.Recs().Count(), 0);
    EXPECT_FALSE(clinic.ID().empty());
    EXPECT_EQ(first.Failed, 0);
    // A first download fetches exactly the records that have a recorder, and every fetched one is
    // analysed.
    EXPECT_EQ(first.Downloaded, RecordsWithFiles(clinic));
    EXPECT_EQ(first.Analysed, first.Downloaded);
    int measured = 0;
    for (const auto& rec : clinic.Recs()) {
        if (!rec->Reg()) continue;
        EXPECT_TRUE(fs::exists(RecordFile(*rec, ".cvd"))) << rec->RecNo();
        EXPECT_TRUE(fs::exists(RecordFile(*rec, ".HDP"))) << rec->RecNo();
        // A record counts as measured when analysis set RR to something other than
        // kUnknownInterval.
        measured += rec->RR() != kUnknownInterval;
    }
    EXPECT_GT(measured, 0);
    // A clean synchronisation produces no inform messages.
    EXPECT_TRUE(fSink.Informs.empty());
    EXPECT_TRUE(fs::exists(fFolder / "client" / "config" / "config.xml"));
    EXPECT_TRUE(fs::exists(fFolder / "client" / "Data" / "ClientsDB.xmmf"));

    // A new program run: the database brings everything back, nothing is fetched again.
    std::string id = clinic.ID();
    // A new core on the same root must rebuild the clinic from the stored database before any
    // sign-in, so the ID matches straight away.
    fCore = MakeCore();
    EXPECT_EQ(fCore->Client().ID(), id);
    TDownloadSummary second = SignInAndSync(*fCore);
    EXPECT_EQ(second.Downloaded, 0);
    EXPECT_EQ(second.Records, first.Records);
    EXPECT_EQ(fCore->Reload().Downloaded, 0);

    // "Reload the entire database" fetches every recording again.
    TDownloadSummary reload = SignInAndSync(*fCore, true);
    EXPECT_EQ(reload.Downloaded, first.Downloaded);
    EXPECT_EQ(reload.Records, first.Records);
}

// The summary values stored for a downloaded recording are those that
// "corvena-tool analyze" reports for the same file.
TEST_F(SyncTest, StoredSummaryValuesEqualWhatAnalyzeReports) {
    SignInAndSync(*fCore);
    int compared = 0;
    for (const auto& rec : fCore->Client().Recs()) {
        // Records without a recorder or without a downloaded file have nothing to analyse.
        if (!rec->Reg() || !fs::exists(RecordFile(*rec, ".cvd"))) continue;
        const test::CommandResult run =
            test::RunCommand({CORVENA_TOOL_PATH, "analyze", RecordFile(*rec, ".cvd").string(), "--json"});
        ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
        // The fragment is matched literally in the tool's output, so field order and number
        // formatting must match exactly for the values to count as equal.
        const std::string expected = "\"summary\":{\"RR\":" + std::to_string(rec->RR()) +
                                     ",\"QR\":" + std::to_string(rec->QR()) + ",\"PQ\":" + std::to_string(rec->PQ()) +
                                     ",\"QT\":" + std::to_string(rec->QT()) + ",\"LST\":" + std::to_string(rec->LST()) +
                                     ",\"DST\":" + std::to_string(rec->DST()) + "}";
        EXPECT_NE(run.Stdout.find(expected), std::string::npos) << rec->RecNo() << ": " << run.Stdout;
        ++compared;
    }
    // More than ten comparisons are required, so a run that compares almost nothing cannot pass.
    EXPECT_GT(compared, 10);
}

TEST_F(SyncTest, WrongPasswordSignsNobodyIn) {
    // A wrong password yields srWrongPass, leaves the service disconnected and produces exactly
    // one inform.
    EXPECT_EQ(fCore->SignIn("demo", ReversePassword("not-demo")), srWrongPass);
    EXPECT_FALSE(fCore->Serv().IsConnect());
    EXPECT_EQ(fSink.Informs.size(), 1u); // the message itself is checked with the others
}

TEST_F(SyncTest, EveryChangeExchangeShowsInTheTree) {
    SignInAndSync(*fCore);
    TClientObject& c = fCore->Client();
    // Looks up a patient by last name; nullptr if none matches.
    auto findPatient = [&](const std::string& aLastname) -> TPatientObject* {
        for (const auto& p : c.Patients())
            if (p->Lastname() == aLastname) return p.get();
        return nullptr;
    };
    auto findReg = [&](const std::string& aRegNo) -> TRegObject* {
        for (const auto& r : c.Regs())
            if (r->RegNo() == aRegNo) return r.get();
        return nullptr;
    };

    // The service confirms new recorders automatically (set in SetUp), so the recorder is in the
    // tree as soon as the call returns.
    ASSERT_TRUE(fCore->AddRecorder("CV-01-02", "000077777"));
    TRegObject* reg = findReg("000077777");
    ASSERT_NE(reg, nullptr);
    std::string regID = reg->ID();

    TPatientFields f;
    // The Cyrillic name and the &, = and % characters check that the fields survive the exchange
    // unchanged. 29 February 1980 is a real leap day.
    f.Firstname = "Анна";
    f.Lastname = "Test&Case=1";
    f.Comment = "comment with & and = and %";
    f.Sex = TSex::Female;
    f.BirthDate = EncodeDate(1980, 2, 29);
    fCore->AddPatient(f);
    TPatientObject* pat = findPatient("Test&Case=1");
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->Firstname(), "Анна");
    EXPECT_EQ(pat->Comment(), "comment with & and = and %");
    std::string patID = pat->ID();

    // f is reused, so the edit sends the same names with the new weight, height and comment.
    f.Weight = 61;
    f.Height = 170;
    f.Comment = "edited";
    ASSERT_TRUE(fCore->EditPatient(patID, f));
    // The patient is looked up again by ID after each exchange instead of reusing the old pointer.
    pat = c.Patients().Find(patID);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->Comment(), "edited");
    EXPECT_EQ(pat->Weight(), 61);

    ASSERT_TRUE(fCore->PutOnRecorder(patID, regID));
    pat = c.Patients().Find(patID);
    ASSERT_NE(pat, nullptr);
    // RegIndex is an index into Regs; -1 means the patient is not on any recorder.
    ASSERT_GE(pat->RegIndex(), 0);
    EXPECT_EQ(c.Regs().Items(pat->RegIndex())->ID(), regID);

    ASSERT_TRUE(fCore->PutOffRecorder(patID));
    EXPECT_EQ(c.Patients().Find(patID)->RegIndex(), -1);

    ASSERT_GT(c.Recs().Count(), 2);
    // The first two records by position are deleted, which needs more than two records to exist.
    std::string rec1 = c.Recs().Items(0)->ID(), rec2 = c.Recs().Items(1)->ID();
    ASSERT_TRUE(fCore->DeleteRecords({rec1, rec2}));
    EXPECT_EQ(c.Recs().Find(rec1), nullptr);
    EXPECT_EQ(c.Recs().Find(rec2), nullptr);

    ASSERT_TRUE(fCore->DeletePatient(patID));
    EXPECT_EQ(c.Patients().Find(patID), nullptr);
    ASSERT_TRUE(fCore->DeleteRecorder(regID));
    EXPECT_EQ(c.Regs().Find(regID), nullptr);
    EXPECT_TRUE(fSink.Informs.empty());

    // All of it is on disk already.
    auto again = MakeCore();
    EXPECT_EQ(again->Client().Patients().Find(patID), nullptr);
    EXPECT_EQ(again->Client().Recs().Find(rec1), nullptr);
}

TEST_F(SyncTest, ExpiredSessionInTheMiddleSignsInAgain) {
    ASSERT_EQ(fCore->SignIn("demo", ReversePassword("demo")), 0);
    std::string pid = fCore->Serv().PID();
    // The service restarts between sign-in and synchronisation, and again before the download.
    fService->Restart();
    ASSERT_TRUE(fCore->SynchronizeClient());
    EXPECT_NE(fCore->Serv().PID(), pid);
    pid = fCore->Serv().PID();
    fService->Restart();
    // The second restart lands before the download, so the download must also recover without
    // failing any record or producing a message.
    TDownloadSummary s = fCore->DownloadRecords(false);
    EXPECT_EQ(s.Failed, 0);
    EXPECT_EQ(s.Downloaded, RecordsWithFiles(fCore->Client()));
    EXPECT_NE(fCore->Serv().PID(), pid);
    EXPECT_TRUE(fSink.Informs.empty());
}

TEST_F(SyncTest, TwoClinicsOneAfterTheOtherOnOneDataRoot) {
    // A second service on its own folder acts as a different clinic.
    test::ReferenceService second(CORVENA_SERVER_PATH, fFolder / "service2", {"--demo"});
    second.Start();
    SignInAndSync(*fCore);
    std::string first = fCore->Client().ID();
    int firstRecs = fCore->Client().Recs().Count();

    int switched = 0;
    // Counts clinic switches; the first sign-in ran before the handler was set, so it is not
    // counted.
    fCore->Events().OnClientChanged = [&] { ++switched; };
    fCore->SetServiceUrl(second.Url());
    SignInAndSync(*fCore);
    std::string other = fCore->Client().ID();
    ASSERT_NE(other, first);
    EXPECT_EQ(switched, 1);
    // A config read freshly from the data root must list both clinic IDs.
    TcvcConfig stored{TDataPaths(fFolder / "client")};
    auto ids = stored.ClientIDs();
    EXPECT_EQ(ids.size(), 2u);

    // Back to the first clinic: its tree comes from the database.
    fCore->SetServiceUrl(fService->Url());
    // SignIn alone switches back: the first clinic's tree comes from the database with its full
    // record count, and the switch counter reaches 2.
    ASSERT_EQ(fCore->SignIn("demo", ReversePassword("demo")), 0);
    EXPECT_EQ(fCore->Client().ID(), first);
    EXPECT_EQ(fCore->Client().Recs().Count(), firstRecs);
    EXPECT_EQ(switched, 2);
}

// Each way a download can break once: the retry fetches the whole
// recording, and nothing of the broken try is left.
TEST_F(SyncTest, DownloadBrokenOnceIsRetriedAndComplete) {
    // One case per way the shim can break a download.
    const struct {
        const char* Name;
        test::TDownloadFault Fault;
    } kCases[] = {
        {"server error", test::TDownloadFault::ServerError},
        {"empty body", test::TDownloadFault::EmptyBody},
        {"no body after the headers", test::TDownloadFault::NoBody},
        {"body cut short", test::TDownloadFault::CutShort},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        fSink.Informs.clear();
        test::ForwardingShim shim(fService->Port());
        // Only the first record downloaded, on its first try, is broken; the retry and all other
        // records pass through unchanged.
        shim.SetDownloadRule([&c](int aRecord, int aTry) {
            return aRecord == 0 && aTry == 1 ? c.Fault : test::TDownloadFault::None;
        });
        shim.Start();
        // Each case uses its own root (client-0 to client-3), so every case downloads everything
        // from scratch.
        const fs::path root = fFolder / ("client-" + std::to_string(n++));
        auto core = MakeCoreAt(root, shim.Url());
        TDownloadSummary s = SignInAndSync(*core);
        TClientObject& clinic = core->Client();
        EXPECT_EQ(s.Failed, 0);
        EXPECT_EQ(s.Downloaded, RecordsWithFiles(clinic));
        EXPECT_TRUE(fSink.Informs.empty());

        auto records = shim.DownloadedRecords();
        ASSERT_EQ(static_cast<int>(records.size()), s.Downloaded);
        // The broken record is requested exactly twice, its failed try plus one retry, and every
        // other record exactly once.
        EXPECT_EQ(shim.DownloadRequests(records[0]), 2);
        for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(shim.DownloadRequests(records[i]), 1) << records[i];
        TRecObject* rec = clinic.Recs().Find(records[0]);
        ASSERT_NE(rec, nullptr);
        fs::path cvd = RecordFileAt(root, *rec, ".cvd");
        std::string served = shim.ServedBody(records[0]);
        ASSERT_FALSE(served.empty());
        // The stored file must equal, byte for byte, the body the service served through the shim.
        EXPECT_TRUE(FileBytes(cvd) == served) << cvd << " differs from what the service served";
        EXPECT_TRUE(fs::exists(RecordFileAt(root, *rec, ".HDP")));
        // No ".part" file may remain anywhere under the root after the retry.
        EXPECT_EQ(PartFiles(root), std::vector<fs::path>{});
    }
}

// A recording cut short on every try is reported and leaves nothing; the
// next synchronisation, with the line mended, fetches it.
TEST_F(SyncTest, DownloadCutShortEveryTimeFailsCleanlyAndComesNextTime) {
    test::ForwardingShim shim(fService->Port());
    // Every try for the first record is cut short, so all its retries fail.
    shim.SetDownloadRule([](int aRecord, int) {
        return aRecord == 0 ? test::TDownloadFault::CutShort : test::TDownloadFault::None;
    });
    shim.Start();
    const fs::path root = fFolder / "client";
    fCore->SetServiceUrl(shim.Url());
    TDownloadSummary s = SignInAndSync(*fCore);
    TClientObject& clinic = fCore->Client();
    EXPECT_EQ(s.Failed, 1);
    EXPECT_EQ(s.Downloaded, RecordsWithFiles(clinic) - 1);
    // The failure is reported once through the sink and flagged in the summary.
    EXPECT_TRUE(s.ReportedError);
    EXPECT_EQ(fSink.Informs.size(), 1u);

    auto records = shim.DownloadedRecords();
    ASSERT_FALSE(records.empty());
    const std::string victim = records[0];
    // Total tries are the configured retries plus one; for example, 2 retries give 3 requests.
    const int tries = fCore->Serv().Timings().DownloadRetries + 1;
    EXPECT_EQ(shim.DownloadRequests(victim), tries);
    TRecObject* rec = clinic.Recs().Find(victim);
    ASSERT_NE(rec, nullptr);
    const fs::path cvd = RecordFile(*rec, ".cvd");
    // A failed record leaves neither the recording nor its analysis file behind.
    EXPECT_FALSE(fs::exists(cvd));
    EXPECT_FALSE(fs::exists(RecordFile(*rec, ".HDP")));
    EXPECT_EQ(PartFiles(root), std::vector<fs::path>{});

    // An empty rule lets every request through unchanged.
    shim.SetDownloadRule({});
    TDownloadSummary again = SignInAndSync(*fCore);
    EXPECT_EQ(again.Failed, 0);
    // Only the failed record is missing, so the next synchronisation downloads just that one with
    // one more request.
    EXPECT_EQ(again.Downloaded, 1);
    EXPECT_EQ(shim.DownloadRequests(victim), tries + 1);
    rec = fCore->Client().Recs().Find(victim);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(FileBytes(RecordFile(*rec, ".cvd")) == shim.ServedBody(victim));
    EXPECT_TRUE(fs::exists(RecordFile(*rec, ".HDP")));
    EXPECT_EQ(PartFiles(root), std::vector<fs::path>{});
    // Still the one message from the failed run; the repaired run adds none.
    EXPECT_EQ(fSink.Informs.size(), 1u);
}

// Checks that an offered update is fetched after the user agrees but is never started.
TEST(SyncUpdateTest, OfferedUpdateIsDownloadedButNotRun) {
    fs::path folder = FreshFolder("update");
    fs::path installer = folder / "corvena-setup.exe";
    {
        std::ofstream f(installer, std::ios::binary);
        // The fake installer is a shell script that creates "ran" if it is ever executed;
        // owner_all makes it executable.
        f << "#!/bin/sh\ntouch " << (folder / "ran").string() << "\n";
    }
    fs::permissions(installer, fs::perms::owner_all);
    {
        test::ReferenceService service(CORVENA_SERVER_PATH, folder / "service",
                                       {"--demo", "--update-version", "9.9.9.9", "--update-file", installer.string()});
        service.Start();
        // Accepts every question and keeps its text, so the test can check how many offers were
        // made and what they said.
        struct YesSink : TMessageSink {
            std::vector<std::string> Confirms;
            void inform(const std::string&) override {}
            bool confirm(const std::string& aText) override {
                Confirms.push_back(aText);
                return true;
            }
        } sink;
        TcvcClientCore core(TDataPaths(folder / "client"), sink);
        core.SetServiceUrl(service.Url());
        std::string downloaded;
        core.Events().OnUpdateDownloaded = [&](const std::string& aFile) { downloaded = aFile; };
        EXPECT_EQ(core.SignIn("demo", ReversePassword("demo")), 0);
        ASSERT_EQ(sink.Confirms.size(), 1u);
        EXPECT_NE(sink.Confirms[0].find("9.9.9.9"), std::string::npos);
        // The update is stored under the client's Update folder with the installer's file name and
        // its full size.
        EXPECT_EQ(downloaded, (folder / "client" / "Update" / "corvena-setup.exe").string());
        ASSERT_TRUE(fs::exists(downloaded));
        EXPECT_EQ(fs::file_size(downloaded), fs::file_size(installer));
        // The sign-in went on: the clinic is the signed-in one, and the offer is not repeated.
        EXPECT_FALSE(core.Client().ID().empty());
        // The offered version is remembered, so the second SignIn below asks nothing more.
        EXPECT_EQ(core.Config().KnownVersion(), "9.9.9.9");
        EXPECT_EQ(core.SignIn("demo", ReversePassword("demo")), 0);
        EXPECT_EQ(sink.Confirms.size(), 1u);
    }
    // Checked after the block, once core and service are gone: the installer never ran.
    EXPECT_FALSE(fs::exists(folder / "ran"));
    fs::remove_all(folder);
}

#else

// Without a built server there is nothing to run against, so the suite is reported as skipped
// instead of missing.
TEST(SyncTest, NeedsTheReferenceService) { GTEST_SKIP() << "corvena-server is not built"; }

#endif
