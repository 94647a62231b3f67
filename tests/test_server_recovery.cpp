// What a synchronisation stopped half-way leaves on disk, and how the next
// one completes it: a recording without its beat file, a beat file whose
// values never reached the database, a beat file cut short, a recording
// gone, temporaries of killed writes; recordings that cannot be analysed;
// and the order in which a record's files and values are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/ECGParams.h"
#include "server/SavePacer.h"
#include "server/ServerTexts.h"
#include "server/ServiceAddress.h"
#include "server/StoppedRunLeftovers.h"
#include "server/cvcClientCore.h"
#include "tests/support/ForwardingShim.h"
#include "tests/support/ReferenceService.h"

using namespace corvena;
namespace fs = std::filesystem;

TEST(StoppedRunLeftoverTest, OnlyTemporariesOfReplacedFilesAreLeftovers) {
    const struct {
        const char* Name;
        bool Leftover;
    } kCases[] = {
        {".0000001E.HDP.aB3xY9", true},   // beat file being replaced
        {".0000001E.cvd.Zz0000", true},   // recording written whole
        {"0000001E.cvd.part", true},      // download in progress
        {".ClientsDB.xmmf.k2LmN8", true}, // database
        {".config.xml.000000", true},     // configuration
        {"0000001E.HDP", false},
        {"0000001E.cvd", false},
        {"ClientsDB.xmmf", false},
        {".0000001E.HDP.aB3xY", false},   // five characters: not mkstemp's
        {".0000001E.HDP.aB3xY9z", false}, // seven
        {".0000001E.HDP.aB-xY9", false},  // not a letter or digit
        {".notes.txt.aB3xY9", false},     // someone else's file
        {"0000001E.HDP.part", false},
        {".cvd.part", false},            // no recording of that name
        {"cvd.part", false},
        {".HDP.aB3xY9", false},
        {".", false},
        {"", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(IsStoppedRunLeftover(c.Name), c.Leftover) << '"' << c.Name << '"';
}

// The database is saved after each record while saving is cheap, and
// about every fourth save's worth of other work once it is dear.
TEST(SavePacerTest, SavesAfterEachRecordUnlessSavingIsDear) {
    using ms = std::chrono::milliseconds;
    const TSavePacer::Clock::time_point t0{};
    const struct {
        const char* Name;
        int SaveStart, SaveEnd; // the last save, ms after t0 (-1: none yet)
        int Now;
        bool Due;
    } kCases[] = {
        {"first record of the run", -1, -1, 0, true},
        {"a save of no measurable time", 5, 5, 5, true},
        {"cheap save, next record 10 ms later", 10, 11, 21, true},
        {"dear save (50 ms), 100 ms of work since", 0, 50, 150, false},
        {"dear save (50 ms), 200 ms of work since", 0, 50, 250, true},
        {"dear save, just before its share", 0, 50, 249, false},
    };
    for (const auto& c : kCases) {
        TSavePacer pacer(t0);
        if (c.SaveStart >= 0) pacer.Saved(t0 + ms(c.SaveStart), t0 + ms(c.SaveEnd));
        EXPECT_EQ(pacer.Due(t0 + ms(c.Now)), c.Due) << c.Name;
    }
}

#ifdef CORVENA_SERVER_PATH

namespace {

struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string&) override { return false; }
};

std::string FileBytes(const fs::path& aFile) {
    std::ifstream f(aFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const fs::path& aFile, const std::string& aBytes) {
    std::ofstream f(aFile, std::ios::binary | std::ios::trunc);
    f << aBytes;
}

// A record as the next program run sees it: its values in the database
// and the bytes of its beat file.
struct TStoredRecord {
    std::string Values;
    std::string Beats;
    bool operator==(const TStoredRecord&) const = default;
};

std::string ValuesText(const TRecObject& r) {
    return std::to_string(r.RR()) + " " + std::to_string(r.QR()) + " " + std::to_string(r.PQ()) + " " +
           std::to_string(r.QT()) + " " + std::to_string(r.LST()) + " " + std::to_string(r.DST());
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        fFolder = fs::temp_directory_path() / ("corvena-recovery-" + std::to_string(rd()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        fService = std::make_unique<test::ReferenceService>(CORVENA_SERVER_PATH, fFolder / "service",
                                                             std::vector<std::string>{"--demo"});
        fService->Start();
        // The uninterrupted run every case is compared with.
        fClean = fFolder / "clean";
        TDownloadSummary s = Sync(fClean);
        ASSERT_GT(s.Downloaded, 10);
        ASSERT_TRUE(fSink.Informs.empty());
        fExpected = Stored(fClean);
        fSink.Informs.clear();
    }
    void TearDown() override {
        fService.reset();
        fs::remove_all(fFolder);
    }

    std::unique_ptr<TcvcClientCore> Core(const fs::path& aRoot, const std::string& aUrl = {}) {
        auto core = std::make_unique<TcvcClientCore>(TDataPaths(aRoot), fSink);
        core->SetServiceUrl(aUrl.empty() ? fService->Url() : aUrl);
        return core;
    }
    TDownloadSummary Sync(const fs::path& aRoot, TcvcClientCore::TEvents aEvents = {}, bool aReloadAll = false,
                          const std::string& aUrl = {}) {
        auto core = Core(aRoot, aUrl);
        core->Events() = std::move(aEvents);
        EXPECT_EQ(core->SignIn("demo", ReversePassword("demo")), 0);
        TSignInChoice choice;
        choice.Login = "demo";
        choice.Password = "demo";
        choice.IsUpdateAll = aReloadAll;
        return core->CompleteSignIn(choice);
    }
    // The bytes of every recording below aRoot, by path.
    static std::map<std::string, std::string> Recordings(const fs::path& aRoot) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(aRoot / "Data"))
            if (e.path().extension() == ".cvd") out[fs::relative(e.path(), aRoot).string()] = FileBytes(e.path());
        return out;
    }
    // Every record with a recording, by RecNo, as a new program run finds it.
    std::map<std::string, TStoredRecord> Stored(const fs::path& aRoot) {
        std::map<std::string, TStoredRecord> out;
        auto core = Core(aRoot);
        for (const auto& rec : core->Client().Recs()) {
            if (!rec->Reg() || rec->Status() == kStatusDeleted) continue;
            out[rec->RecNo()] = {ValuesText(*rec), FileBytes(File(aRoot, *rec, ".HDP"))};
        }
        return out;
    }
    static fs::path File(const fs::path& aRoot, TRecObject& aRec, const char* aExt) {
        TRegObject* reg = aRec.Reg();
        return TDataPaths(aRoot).RecordFile(reg->Model(), reg->RegNo(), aRec.RecNo(), aExt);
    }
    // Every record's values and beat file below aRoot are the clean run's.
    void ExpectAsClean(const fs::path& aRoot) {
        const auto got = Stored(aRoot);
        EXPECT_EQ(got.size(), fExpected.size());
        for (const auto& [recNo, expected] : fExpected) {
            ASSERT_TRUE(got.count(recNo)) << recNo;
            EXPECT_EQ(got.at(recNo).Values, expected.Values) << recNo;
            EXPECT_TRUE(got.at(recNo).Beats == expected.Beats) << recNo << ": beat file differs";
        }
    }
    // A copy of the clean run's data root, for one case to damage.
    fs::path CopyOfClean(const std::string& aName) {
        fs::path root = fFolder / aName;
        fs::copy(fClean, root, fs::copy_options::recursive);
        return root;
    }
    // Records with known values, in list order: the ones a case damages.
    std::vector<std::string> MeasuredRecords(size_t aCount) {
        std::vector<std::string> out;
        for (const auto& [recNo, stored] : fExpected)
            if (stored.Values.find("65535") == std::string::npos && out.size() < aCount) out.push_back(recNo);
        return out;
    }
    // Changes the stored records aRecNos: aFiles gets each record's root
    // and object to work on its files; aForget clears their values in the
    // database, as a run killed before saving them leaves it.
    void Damage(const fs::path& aRoot, const std::vector<std::string>& aRecNos, bool aForget,
                const std::function<void(TRecObject&)>& aFiles) {
        auto core = Core(aRoot);
        for (const auto& rec : core->Client().Recs()) {
            if (std::find(aRecNos.begin(), aRecNos.end(), rec->RecNo()) == aRecNos.end()) continue;
            if (aForget) rec->SetSummaryValues(TECGSummaryValues{});
            if (aFiles) aFiles(*rec);
        }
        core->SaveConfigFile();
    }

    fs::path fFolder, fClean;
    RecordingSink fSink;
    std::unique_ptr<test::ReferenceService> fService;
    std::map<std::string, TStoredRecord> fExpected;
};

} // namespace

// Each state a kill (or an older program) can leave, completed by the next
// run to exactly what an uninterrupted run stores.
TEST_F(RecoveryTest, StatesLeftByAStoppedRunAreCompletedByTheNext) {
    const std::vector<std::string> victims = MeasuredRecords(2);
    ASSERT_EQ(victims.size(), 2u);
    const struct {
        const char* Name;
        bool Forget;      // values not in the database
        const char* What; // what happens to the files
        int Downloaded, Completed;
    } kCases[] = {
        {"killed after the recording arrived", true, "no beat file", 0, 2},
        {"killed after the beat file was written", true, "", 0, 2},
        {"beat file cut short by an older program", true, "beat file cut short", 0, 2},
        {"values saved, beat file lost", false, "no beat file", 0, 2},
        {"reload killed after removing the recording", true, "no recording", 2, 0},
        {"temporaries of killed writes", false, "temporaries", 0, 0},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const fs::path root = CopyOfClean("case-" + std::to_string(n++));
        const std::string what = c.What;
        fs::path recorderDir;
        Damage(root, victims, c.Forget, [&](TRecObject& aRec) {
            const fs::path hdp = File(root, aRec, ".HDP"), cvd = File(root, aRec, ".cvd");
            recorderDir = cvd.parent_path();
            if (what == "no beat file") fs::remove(hdp);
            if (what == "no recording") fs::remove(cvd);
            if (what == "beat file cut short") fs::resize_file(hdp, fs::file_size(hdp) / 2);
            if (what == "temporaries") {
                WriteBytes(hdp.parent_path() / ("." + hdp.filename().string() + ".aB3xY9"), "half");
                WriteBytes(cvd.string() + ".part", "half");
            }
        });
        if (what == "temporaries") {
            WriteBytes(root / "Data" / ".ClientsDB.xmmf.k2LmN8", "half");
            WriteBytes(root / "config" / ".config.xml.Q1w2E3", "half");
            WriteBytes(recorderDir / "notes.txt", "a user's file");
        }
        TDownloadSummary s = Sync(root);
        EXPECT_EQ(s.Downloaded, c.Downloaded);
        EXPECT_EQ(s.Completed, c.Completed);
        EXPECT_EQ(s.NotAnalysed, 0);
        EXPECT_TRUE(fSink.Informs.empty()) << fSink.Informs.front();
        fSink.Informs.clear();
        ExpectAsClean(root);
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (IsStoppedRunLeftover(e.path().filename().string())) left.push_back(e.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        if (what == "temporaries") {
            EXPECT_TRUE(fs::exists(recorderDir / "notes.txt"));
        }
        // Complete now: the next run has nothing to do.
        TDownloadSummary again = Sync(root);
        EXPECT_EQ(again.Downloaded + again.Completed + again.NotAnalysed, 0);
    }
}

// A recording whose values stay unknown because it has too few narrow
// beats is not analysed again at every run: its beat file stays untouched.
TEST_F(RecoveryTest, RecordingWithoutNarrowBeatsIsNotAnalysedAgain) {
    std::vector<std::string> unknown;
    for (const auto& [recNo, stored] : fExpected)
        if (stored.Values == "65535 65535 65535 65535 -32768 -32768") unknown.push_back(recNo);
    if (unknown.empty()) GTEST_SKIP() << "the demo clinic has no recording without narrow beats";
    std::map<std::string, fs::file_time_type> times;
    auto core = Core(fClean);
    for (const auto& rec : core->Client().Recs())
        if (rec->Reg()) times[rec->RecNo()] = fs::last_write_time(File(fClean, *rec, ".HDP"));
    core.reset();
    TDownloadSummary s = Sync(fClean);
    EXPECT_EQ(s.Downloaded + s.Completed + s.NotAnalysed, 0);
    core = Core(fClean);
    for (const auto& rec : core->Client().Recs())
        if (rec->Reg()) {
            EXPECT_EQ(fs::last_write_time(File(fClean, *rec, ".HDP")), times[rec->RecNo()]) << rec->RecNo();
        }
    ExpectAsClean(fClean);
}

// A recording that cannot be read or analysed gets no beat file, keeps its
// unknown values, is named in one message per run, and is analysed at the
// next run that can.
TEST_F(RecoveryTest, RecordingThatCannotBeAnalysedIsReportedOnceAndTriedAgain) {
    const std::vector<std::string> victims = MeasuredRecords(2);
    ASSERT_EQ(victims.size(), 2u);
    const fs::path root = CopyOfClean("broken");
    std::map<std::string, std::string> recordings;
    Damage(root, victims, true, [&](TRecObject& aRec) {
        const fs::path cvd = File(root, aRec, ".cvd");
        recordings[aRec.RecNo()] = FileBytes(cvd);
        fs::remove(File(root, aRec, ".HDP"));
        // A recording with a foreign file sign: its loading raises.
        WriteBytes(cvd, std::string(600, 'x'));
    });
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        fSink.Informs.clear();
        TDownloadSummary s = Sync(root);
        EXPECT_EQ(s.NotAnalysed, 2);
        EXPECT_EQ(s.Completed, 0);
        EXPECT_TRUE(s.ReportedError);
        ASSERT_EQ(fSink.Informs.size(), 1u);
        EXPECT_EQ(fSink.Informs[0].rfind(kNotAnalysedText, 0), 0u) << fSink.Informs[0];
        for (const auto& recNo : victims) EXPECT_NE(fSink.Informs[0].find(recNo + ": "), std::string::npos);
        auto core = Core(root);
        for (const auto& rec : core->Client().Recs()) {
            if (!recordings.count(rec->RecNo())) continue;
            EXPECT_FALSE(fs::exists(File(root, *rec, ".HDP"))) << "a beat file for a recording not analysed";
            EXPECT_TRUE(rec->HasNoSummaryValues());
        }
    }
    // The recordings mended: the next run analyses them without a message.
    {
        auto core = Core(root);
        for (const auto& rec : core->Client().Recs())
            if (recordings.count(rec->RecNo())) WriteBytes(File(root, *rec, ".cvd"), recordings[rec->RecNo()]);
    }
    fSink.Informs.clear();
    TDownloadSummary s = Sync(root);
    EXPECT_EQ(s.Completed, 2);
    EXPECT_EQ(s.NotAnalysed, 0);
    EXPECT_TRUE(fSink.Informs.empty());
    ExpectAsClean(root);
}

// The order of a record's steps, seen from the disk at each step: the beat
// file is whole before the database holds values for it, and the database
// holds them while the run goes on, not only at its end.
TEST_F(RecoveryTest, EachRecordReachesTheDiskStepByStep) {
    const fs::path root = fFolder / "steps";
    int records = 0;
    std::vector<TRecordStep> order;
    TcvcClientCore::TEvents events;
    events.OnRecordStep = [&](const TRecObject& aRec, TRecordStep aStep) {
        order.push_back(aStep);
        TClientObject onDisk(aRec.Owner()->ID());
        TcvcConfig(TDataPaths(root)).LoadClient(onDisk);
        TRecObject* stored = onDisk.Recs().Find(aRec.ID());
        ASSERT_NE(stored, nullptr);
        TRegObject* reg = stored->Reg();
        ASSERT_NE(reg, nullptr);
        const fs::path hdp = TDataPaths(root).RecordFile(reg->Model(), reg->RegNo(), aRec.RecNo(), ".HDP");
        const TStoredRecord& expected = fExpected.at(aRec.RecNo());
        switch (aStep) {
        case TRecordStep::RecordingStored:
            EXPECT_FALSE(fs::exists(hdp));
            EXPECT_TRUE(stored->HasNoSummaryValues());
            break;
        case TRecordStep::BeatFileWritten:
            EXPECT_TRUE(FileBytes(hdp) == expected.Beats) << aRec.RecNo();
            EXPECT_TRUE(stored->HasNoSummaryValues());
            break;
        case TRecordStep::ValuesSaved:
            EXPECT_EQ(ValuesText(*stored), expected.Values) << aRec.RecNo();
            ++records;
            break;
        }
    };
    TDownloadSummary s = Sync(root, events);
    EXPECT_EQ(records, s.Analysed);
    EXPECT_EQ(s.Analysed, static_cast<int>(fExpected.size()));
    // The first record's values are saved before the second recording arrives.
    const auto firstSaved = std::find(order.begin(), order.end(), TRecordStep::ValuesSaved);
    const auto secondStored =
        std::find(std::find(order.begin(), order.end(), TRecordStep::RecordingStored) + 1, order.end(),
                  TRecordStep::RecordingStored);
    EXPECT_LT(firstSaved - order.begin(), secondStored - order.begin());
}

// "Reload the entire database" over a line that breaks every download:
// the recordings, beat files and values the client had all stay, and one
// message says that downloads failed.
TEST_F(RecoveryTest, ReloadWhoseDownloadsFailKeepsWhatTheClientHad) {
    const fs::path root = CopyOfClean("reload-fails");
    const auto before = Recordings(root);
    test::ForwardingShim shim(fService->Port());
    shim.SetDownloadRule([](int, int) { return test::TDownloadFault::ServerError; });
    shim.Start();
    TDownloadSummary s = Sync(root, {}, true, shim.Url());
    EXPECT_EQ(s.Downloaded, 0);
    EXPECT_EQ(s.Failed, static_cast<int>(fExpected.size()));
    EXPECT_EQ(s.NotAnalysed, 0);
    EXPECT_EQ(fSink.Informs, std::vector<std::string>{DefaultServerText(ctDownloadError)});
    EXPECT_TRUE(Recordings(root) == before) << "a failed reload changed or removed recordings";
    ExpectAsClean(root);
}

// "Reload the entire database" whose clinic query fails: the clinic the
// database held stays, with the diagnosis written on this computer, and
// nothing is fetched again.
TEST_F(RecoveryTest, ReloadWhoseQueryFailsKeepsTheClinic) {
    const fs::path root = CopyOfClean("reload-no-reply");
    std::string recID;
    {
        auto core = Core(root);
        TRecObject* rec = core->Client().Recs().Items(0);
        recID = rec->ID();
        core->SetDiagnosis(*rec, "sinus rhythm, read on paper too");
    }
    const auto before = Recordings(root);
    auto core = Core(root);
    ASSERT_EQ(core->SignIn("demo", ReversePassword("demo")), 0);
    const int records = core->Client().Recs().Count();
    fService->Stop();
    TSignInChoice choice;
    choice.Login = "demo";
    choice.Password = "demo";
    choice.IsUpdateAll = true;
    TDownloadSummary s = core->CompleteSignIn(choice);
    EXPECT_EQ(s.Downloaded + s.Failed, 0);
    ASSERT_EQ(fSink.Informs.size(), 1u);
    EXPECT_EQ(fSink.Informs[0], FormatConstText(DefaultServerText(ctUpdateError), {kTextLineBreak}));
    EXPECT_EQ(core->Client().Recs().Count(), records);
    core.reset();
    fService->Start();
    core = Core(root);
    EXPECT_EQ(core->Client().Recs().Count(), records) << "the database lost the clinic";
    TRecObject* rec = core->Client().Recs().Find(recID);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Diagnosis(), "sinus rhythm, read on paper too");
    core.reset();
    EXPECT_TRUE(Recordings(root) == before);
    ExpectAsClean(root);
}

#else
TEST(RecoveryTest, NeedsTheReferenceService) { GTEST_SKIP() << "corvena-server is not built"; }
#endif
