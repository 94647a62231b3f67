// The client core (sign-in, synchronisation, download, change exchanges)
// against a scripted fake service with odd replies.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "server/ServerTexts.h"
#include "server/ServiceAddress.h"
#include "server/cvcClientCore.h"
#include "tests/support/FakeHttpServer.h"
#include "util/cvError.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// Keeps every inform and confirm text in order so that tests can compare them exactly; confirm
// answers with Answer, which is false, the Cancel answer, unless a test sets it.
struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs, Confirms;
    bool Answer = false;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string& aText) override {
        Confirms.push_back(aText);
        return Answer;
    }
};

// The clinic tree served for gq_client. Records 100, 101 and 105 belong to investigation 10 on
// recorder A1; 102 goes through recorder A2, whose Model holds parent-folder steps; 103 goes
// through investigation 12, whose recorder FF is not listed; 104 names investigation 99, which is
// not listed.
const char* kClient = R"(<?xml version="1.0" encoding='WINDOWS-1251'?>
<Auth info="">
   <Client ID="C0FFEE" Title="Demo" LastUpdate="01.02.2024 10:00:00">
      <Regs LastUpdate="01.02.2024 10:00:00">
         <Reg ID="A1" Model="CV-01" RegNo="123" Status="0" State="0" />
         <Reg ID="A2" Model="../../evil" RegNo="5" Status="0" State="0" />
      </Regs>
      <Staff LastUpdate="01.02.2024 10:00:00">
         <Doc ID="D1" FirstName="Ann" LastName="Lee" />
         <Doc ID="D2" FirstName="Max" LastName="Kay" />
      </Staff>
      <Pats LastUpdate="01.02.2024 10:00:00">
         <Pat ID="B1" FirstName="Bob" LastName="Ray" />
      </Pats>
      <Invs LastUpdate="01.02.2024 10:00:00">
         <Inv ID="10" pGUID="B1" dGUID="D1" rGUID="A1" State="1" />
         <Inv ID="11" pGUID="B1" dGUID="D1" rGUID="A2" State="1" />
         <Inv ID="12" pGUID="B1" dGUID="D1" rGUID="FF" State="1" />
      </Invs>
      <Recs LastUpdate="01.02.2024 10:00:00">
         <Rec ID="100" InvID="10" RecNo="1" />
         <Rec ID="101" InvID="10" RecNo="2" />
         <Rec ID="102" InvID="11" RecNo="3" />
         <Rec ID="103" InvID="12" RecNo="4" />
         <Rec ID="104" InvID="99" RecNo="5" />
         <Rec ID="105" InvID="10" RecNo="6" />
      </Recs>
   </Client>
</Auth>
)";

// A g_auth reply opening session "P-" + aGuid for clinic aGuid; aExtra goes after TestAuth, for
// example a CVClient element that offers an update.
std::string Account(const std::string& aGuid, const std::string& aExtra = "") {
    return "<Account info=\"\"><TestAuth info=\"\" PID=\"P-" + aGuid + "\" cGUID=\"" + aGuid + "\" />" + aExtra +
           "</Account>";
}

// Runs a client core against a fake HTTP service: handlers keyed by the act parameter answer the
// requests, every request is logged, and the core's data root is a fresh temporary folder for each
// test.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and the test name keep parallel runs and separate tests in their own
        // folders; any folder left over from an earlier run is removed first.
        fRoot = fs::temp_directory_path() / ("corvena-core-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(fRoot);
        fs::create_directories(fRoot);
        // Every command arrives at /cv, with the act parameter choosing its handler.
        fServer.Get("/cv", [this](const httplib::Request& req, httplib::Response& res) {
            std::string act = req.get_param_value("act");
            std::function<void(const httplib::Request&, httplib::Response&)> handler;
            {
                // The handler is copied out under the lock and run after the lock is released, so
                // a test may replace it with On() while the server thread is serving.
                std::lock_guard lock(fMutex);
                fRequests.push_back(req);
                auto it = fHandlers.find(act);
                if (it != fHandlers.end()) handler = it->second;
            }
            // Commands without a handler get an empty Auth envelope.
            if (handler)
                handler(req, res);
            else
                res.set_content("<Auth info=\"\" />", "text/xml");
        });
        // Files served beside the commands (the installer of an update).
        fServer.Get("/u/.*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(fMutex);
            fRequests.push_back(req);
            // Files are looked up by their exact request path; any other path gets 404.
            auto it = fFiles.find(req.path);
            if (it == fFiles.end())
                res.status = 404;
            else
                res.set_content(it->second, "application/octet-stream");
        });
        // Defaults: sign-in opens session P-C0FFEE, and gq_client returns kClient. Downloads give
        // record 100 bytes that are not a recording and give 404 for every other record.
        On("g_auth", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Account("C0FFEE"), "text/xml");
        });
        On("gq_client", [](const httplib::Request&, httplib::Response& res) { res.set_content(kClient, "text/xml"); });
        On("gq_download", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("[RecID]") == "100")
                res.set_content("not a recording", "application/octet-stream");
            else
                res.status = 404;
        });
        // The server is started before the core is built, so that Url() can be passed to it.
        fServer.Start();
        fCore = std::make_unique<TcvcClientCore>(TDataPaths(fRoot), fSink);
        fCore->SetServiceUrl(fServer.Url());
        TSessionTimings t;
        t.PollMs = 10;
        t.PatienceMs = 5000;
        fCore->Serv().SetTimings(t);
        // The program version equals the available one, so no update is offered unless a test
        // changes them.
        fCore->Serv().SetProgramVersion("1.0.0.0");
        fCore->Serv().SetAvaliableVersion("1.0.0.0");
    }
    void TearDown() override { fs::remove_all(fRoot); }

    void ServeFile(const std::string& aPath, const std::string& aBytes) {
        std::lock_guard lock(fMutex);
        fFiles[aPath] = aBytes;
    }
    void On(const std::string& aAct, std::function<void(const httplib::Request&, httplib::Response&)> aHandler) {
        std::lock_guard lock(fMutex);
        fHandlers[aAct] = std::move(aHandler);
    }
    // aAct matches either the act parameter or the request path, so file fetches such as
    // "/u/setup.exe" can be selected too; an empty aAct returns every request.
    std::vector<httplib::Request> Requests(const std::string& aAct = {}) {
        std::lock_guard lock(fMutex);
        std::vector<httplib::Request> out;
        for (const auto& r : fRequests)
            if (aAct.empty() || r.get_param_value("act") == aAct || r.path == aAct) out.push_back(r);
        return out;
    }
    void ClearRequests() {
        std::lock_guard lock(fMutex);
        fRequests.clear();
    }
    void SignInAndSync() {
        ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
        ASSERT_TRUE(fCore->SynchronizeClient());
    }
    // The clinic as the database on disk holds it.
    std::unique_ptr<TClientObject> StoredClinic(const std::string& aID) {
        // Loads a new config from disk rather than the core's tree in memory, so a match proves
        // that the change was saved.
        TcvcConfig config{TDataPaths(fRoot)};
        auto c = std::make_unique<TClientObject>(aID);
        config.LoadClient(*c);
        return c;
    }

    fs::path fRoot;
    test::FakeHttpServer fServer;
    RecordingSink fSink;
    std::unique_ptr<TcvcClientCore> fCore;
    // fMutex guards fHandlers, fRequests and fFiles, which the server thread and the test share.
    std::mutex fMutex;
    std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> fHandlers;
    std::vector<httplib::Request> fRequests;
    std::map<std::string, std::string> fFiles;
};

} // namespace

TEST_F(CoreTest, MessagesOfTheServerResultsAndSynchronisation) {
    // Every message text, once: the result's box, and what it returns.
    struct Case {
        TServerResult r;
        std::string text;
        uint8_t returns;
    } cases[] = {
        {srNoConnect, "Error connect to Corvena server.\nCheck connection settings.", 1},
        {srWrongPass, "You have entered an invalid username or password.\nPlease try again.", 2},
        {srAccessDenied, "Access to server denied.\nContact Customer Support.", 3},
        {srConnectError, "Error connect to Corvena server.\nPlease update program.", 4},
    };
    for (const auto& c : cases) {
        fSink.Informs.clear();
        EXPECT_EQ(fCore->ShowServerResult(c.r), c.returns);
        ASSERT_EQ(fSink.Informs.size(), 1u);
        EXPECT_EQ(fSink.Informs[0], c.text);
    }
    fSink.Informs.clear();
    // srOk returns 0 and shows nothing.
    EXPECT_EQ(fCore->ShowServerResult(srOk), 0);
    EXPECT_TRUE(fSink.Informs.empty());

    // An offer answered with Cancel is remembered as known.
    fCore->Serv().SetAvaliableVersion("2.0.0.7");
    EXPECT_EQ(fCore->ShowServerResult(srAvailableNewVersion), 5);
    ASSERT_EQ(fSink.Confirms.size(), 1u);
    EXPECT_EQ(fSink.Confirms[0], "CV-client 2.0.0.7 Update Now Available\nDownload?");
    EXPECT_EQ(fCore->Config().KnownVersion(), "2.0.0.7");
    // A mandatory update whose installer cannot be fetched.
    EXPECT_EQ(fCore->ShowServerResult(srNeedToUpdate), 4);
    ASSERT_EQ(fSink.Informs.size(), 2u);
    EXPECT_EQ(fSink.Informs[0], "CV-client 2.0.0.7 Update Now Available\nNeed update");
    EXPECT_EQ(fSink.Informs[1], "Error connect to Corvena server.\nPlease update program.");

    fSink.Informs.clear();
    // An empty gq_client body fails the synchronisation with one message.
    On("gq_client", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/xml"); });
    EXPECT_FALSE(fCore->SynchronizeClient());
    EXPECT_EQ(fSink.Informs, std::vector<std::string>{"Update error.\nPlease try to reconnect."});

    fSink.Informs.clear();
    ASSERT_TRUE(fCore->SignIn("doc", "ssap") == 0);
    On("gq_client", [](const httplib::Request&, httplib::Response& res) { res.set_content(kClient, "text/xml"); });
    fCore->SynchronizeClient();
    // Only record 100 yields bytes; its analysis fails, and 101 and 105 get 404, which leads to
    // the single download message.
    fCore->DownloadRecords(false);
    // The one recording that arrives is no recording (its analysis fails):
    // named once, then the one message for the failed downloads.
    EXPECT_EQ(fSink.Informs, (std::vector<std::string>{
                                 "These recordings could not be analysed; they will be analysed again at the next "
                                 "synchronisation:\n00000001: File too short for an ECG header: 15 bytes",
                                 "Error downloading files!"}));
}

TEST_F(CoreTest, OddGqClientRepliesKeepTheTree) {
    SignInAndSync();
    // All six records are held in memory, including 104, whose investigation is unknown.
    ASSERT_EQ(fCore->Client().Recs().Count(), 6);
    const char* odd[] = {"", "<Auth info=\"\"></Auth>", "<Client ID=\"C0FFEE\" />", "garbage <<<", "<Auth"};
    // Each odd body fails with exactly one message and leaves the title and records as the last
    // good reply left them.
    for (const char* body : odd) {
        fSink.Informs.clear();
        On("gq_client", [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/xml"); });
        EXPECT_FALSE(fCore->SynchronizeClient()) << body;
        EXPECT_EQ(fSink.Informs.size(), 1u) << body;
        EXPECT_EQ(fCore->Client().Recs().Count(), 6) << body;
        EXPECT_EQ(fCore->Client().Title(), "Demo") << body;
    }
    // The clinic's time travels back as LM.
    auto last = Requests("gq_client").back();
    // The clinic time sent next is the one read from kClient; the failed replies did not reset it.
    EXPECT_EQ(last.get_param_value("LM"), "01.02.2024 10:00:00");
}

TEST_F(CoreTest, FirstSynchronisationSendsDayZeroAndIsSavedAtOnce) {
    ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
    ASSERT_TRUE(fCore->SynchronizeClient());
    // The first synchronisation sends the zero time value as LM, which asks for everything.
    EXPECT_EQ(Requests("gq_client")[0].get_param_value("LM"), "30.12.1899 00:00:00");
    // On disk before anything closes.
    EXPECT_EQ(StoredClinic("C0FFEE")->Recs().Count(), 5); // the record of an unknown investigation is not stored
}

TEST_F(CoreTest, DownloadSkipsWhatHasNoSafeHomeAndReportsFailuresOnce) {
    SignInAndSync();
    TDownloadSummary s = fCore->DownloadRecords(false);
    // All six records are counted. 100 downloads; 101 and 105 fail; 102, 103 and 104 are skipped:
    // 1 + 2 + 3 = 6.
    EXPECT_EQ(s.Records, 6);
    EXPECT_EQ(s.Downloaded, 1);
    EXPECT_EQ(s.Analysed, 0); // "not a recording" cannot be analysed; it stays
    EXPECT_EQ(s.Failed, 2);
    EXPECT_EQ(s.Skipped, 3); // unsafe model, unknown recorder, unknown investigation
    // The folder is the recorder's model, then its RegNo padded to nine digits (123 becomes
    // 000000123); files are named by RecNo padded to eight digits.
    fs::path dir = fRoot / "Data" / "CV-01" / "000000123";
    EXPECT_TRUE(fs::exists(dir / "00000001.cvd"));
    EXPECT_FALSE(fs::exists(dir / "00000002.cvd"));
    EXPECT_FALSE(fs::exists(dir / "00000006.cvd"));
    // No path may contain ".part": failed downloads leave no partial files behind.
    for (const auto& e : fs::recursive_directory_iterator(fRoot))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    // Nothing outside the data root's own folders; the unsafe model made no folder.
    for (const auto& e : fs::directory_iterator(fRoot))
        EXPECT_TRUE(e.path().filename() == "Data" || e.path().filename() == "config") << e.path();
    EXPECT_FALSE(fs::exists(fRoot.parent_path() / "evil"));
    auto downloads = Requests("gq_download");
    // 1 + 2 × 6 = 13 requests: record 100 once, and 101 and 105 six times each.
    EXPECT_EQ(downloads.size(), 1u + 2u * 6u); // each failure tried six times
    for (const auto& r : downloads) EXPECT_EQ(r.get_param_value("PID"), "P-C0FFEE");

    // The next run fetches only what is missing; a reload fetches everything again.
    ClearRequests();
    // Record 100's file exists now, so a plain run does not ask for it again.
    s = fCore->DownloadRecords(false);
    EXPECT_EQ(s.Downloaded, 0);
    for (const auto& r : Requests("gq_download")) EXPECT_NE(r.get_param_value("[RecID]"), "100");
    ClearRequests();
    // A reload asks for every record again, so 100 downloads once more.
    s = fCore->DownloadRecords(true);
    EXPECT_EQ(s.Downloaded, 1);
}

TEST_F(CoreTest, ChangeExchangesSendTheirCommandsAndMergeTheFollowUp) {
    SignInAndSync();
    On("gq_inv", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<Auth info=\"\"><Invs LastUpdate=\"03.03.2024 09:30:00\">"
                        "<Inv ID=\"13\" pGUID=\"B1\" dGUID=\"D1\" rGUID=\"A1\" State=\"1\" /></Invs></Auth>",
                        "text/xml");
    });
    ClearRequests();
    // One gu_reg with the patient, the recorder and the doctor D1, then one gq_inv follow-up, as
    // the request log shows.
    ASSERT_TRUE(fCore->PutOnRecorder("B1", "A1"));
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].get_param_value("act"), "gu_reg");
    EXPECT_EQ(reqs[0].get_param_value("pGUID"), "B1");
    EXPECT_EQ(reqs[0].get_param_value("rGUID"), "A1");
    EXPECT_EQ(reqs[0].get_param_value("dGUID"), "D1");
    EXPECT_EQ(reqs[1].get_param_value("act"), "gq_inv");
    // The follow-up asks from the investigation list's own time, taken from kClient.
    EXPECT_EQ(reqs[1].get_param_value("LM"), "01.02.2024 10:00:00");
    EXPECT_NE(fCore->Client().Invs().Find("13"), nullptr);
    // The list time becomes the reply's, and investigation 13 is merged and saved.
    EXPECT_EQ(FormatDateTimeDMY(fCore->Client().Invs().LastUpdate()), "03.03.2024 09:30:00");
    EXPECT_NE(StoredClinic("C0FFEE")->Invs().Find("13"), nullptr); // saved at once

    // Three records, three deletions, one follow-up; a list without a time restarts at 1990.
    On("gq_rec", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<Auth info=\"\"><Recs><Rec ID=\"100\" Status=\"1\" /></Recs></Auth>", "text/xml");
    });
    ClearRequests();
    // One gd_rec per ID, in the order given, then a single gq_rec.
    ASSERT_TRUE(fCore->DeleteRecords({"100", "101", "105"}));
    reqs = Requests();
    ASSERT_EQ(reqs.size(), 4u);
    const char* ids[] = {"100", "101", "105"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqs[i].get_param_value("act"), "gd_rec");
        EXPECT_EQ(reqs[i].get_param_value("ID"), ids[i]);
    }
    EXPECT_EQ(reqs[3].get_param_value("act"), "gq_rec");
    // The reply lists record 100, yet after the merge it is no longer in the tree.
    EXPECT_EQ(fCore->Client().Recs().Find("100"), nullptr);
    EXPECT_EQ(FormatDateTimeDMY(fCore->Client().Recs().LastUpdate()), "01.01.1990 00:00:00");

    // A new patient with empty weight and height; its list time is kept.
    TPatientFields f;
    f.Firstname = "Eve";
    // An apostrophe, ampersands and an equals sign must reach the service unchanged through the
    // query encoding.
    f.Lastname = "O'Neil & Sons";
    f.Comment = "a=b&c";
    f.Sex = TSex::Female;
    f.BirthDate = EncodeDate(1970, 5, 17);
    ClearRequests();
    fCore->AddPatient(f);
    reqs = Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].get_param_value("act"), "gi_pat");
    EXPECT_EQ(reqs[0].get_param_value("Lastname"), "O'Neil & Sons");
    EXPECT_EQ(reqs[0].get_param_value("Comment"), "a=b&c");
    // Female is sent as "1", and the birth date as day.month.year.
    EXPECT_EQ(reqs[0].get_param_value("Sex"), "1");
    EXPECT_EQ(reqs[0].get_param_value("BirthDate"), "17.05.1970");
    // Weight and height were never set, so neither parameter is sent.
    EXPECT_FALSE(reqs[0].has_param("Weight"));
    EXPECT_FALSE(reqs[0].has_param("Height"));
    EXPECT_EQ(reqs[1].get_param_value("act"), "gq_pat");

    // A follow-up whose time cannot be read ends the action with a conversion error.
    On("gq_pat", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<Auth info=\"\"><Pats LastUpdate=\"yesterday\"><Pat ID=\"B9\" /></Pats></Auth>", "text/xml");
    });
    f.Weight = 70;
    f.Height = 180;
    try {
        fCore->EditPatient("B1", f);
        ADD_FAILURE() << "no conversion error";
    } catch (const EcvError& e) {
        EXPECT_STREQ(e.what(), "'yesterday' is not a valid date and time");
    }
    EXPECT_EQ(fCore->Client().Patients().Find("B9"), nullptr);
    // The gu_pat edit was still sent, now carrying the weight and height.
    auto edit = Requests("gu_pat").back();
    EXPECT_EQ(edit.get_param_value("pGUID"), "B1");
    EXPECT_EQ(edit.get_param_value("Weight"), "70");
    EXPECT_EQ(edit.get_param_value("Height"), "180");
}

TEST_F(CoreTest, ChangesWithoutSessionAskForSignIn) {
    int asked = 0;
    fCore->Events().OnNeedSignIn = [&] { ++asked; };
    // Without a session, DeleteRecords returns false, raises OnNeedSignIn and sends nothing.
    EXPECT_FALSE(fCore->DeleteRecords({"100"}));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Requests().empty()); // nothing sent
    // DeleteRecorder also asks for a sign-in, yet still sends its gd_reg request.
    fCore->DeleteRecorder("A1");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Requests("gd_reg").size(), 1u); // sent whatever the dialog did
}

TEST_F(CoreTest, LocalChangesReachTheDiskAtOnce) {
    SignInAndSync();
    TRecObject* rec = fCore->Client().Recs().Find("100");
    ASSERT_NE(rec, nullptr);
    fCore->SetDiagnosis(*rec, "Sinus rhythm");
    fCore->MarkRead(*rec);
    auto stored = StoredClinic("C0FFEE");
    ASSERT_NE(stored->Recs().Find("100"), nullptr);
    EXPECT_EQ(stored->Recs().Find("100")->Diagnosis(), "Sinus rhythm");
    // After MarkRead, New() is 0 on disk as well as in memory.
    EXPECT_EQ(stored->Recs().Find("100")->New(), 0);
}

TEST_F(CoreTest, SignInSwitchesClinicsAndKeepsEach) {
    int changed = 0;
    fCore->Events().OnClientChanged = [&] { ++changed; };
    SignInAndSync();
    // The first sign-in and synchronisation switch the clinic once.
    EXPECT_EQ(changed, 1);
    // The same clinic again keeps the tree.
    ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(fCore->Client().Recs().Count(), 6);

    // A second clinic whose sign-in also offers an update (answered Cancel):
    // the tree is switched before the caller synchronises.
    On("g_auth", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Account("BEEF", "<CVClient AvailableVersion=\"1.5\" UpdatePath=\"/u/setup.exe\" />"),
                        "text/xml");
    });
    // BEEF's sign-in offers 1.5, which is above 1.0.0.0. The sink cancels, SignIn returns
    // srAvailableNewVersion, and 1.5 becomes the known version.
    EXPECT_EQ(fCore->SignIn("other", "rehto"), srAvailableNewVersion);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(fCore->Client().ID(), "BEEF");
    // The new clinic's tree is empty until it is synchronised.
    EXPECT_EQ(fCore->Client().Recs().Count(), 0);
    EXPECT_EQ(fCore->Config().KnownVersion(), "1.5");

    // Back to the first: its data come from the database, without a download.
    On("g_auth", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Account("C0FFEE"), "text/xml");
    });
    ClearRequests();
    ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
    EXPECT_EQ(fCore->Client().ID(), "C0FFEE");
    // Five records come from the database, because 104 was never stored; the single request is
    // g_auth.
    EXPECT_EQ(fCore->Client().Recs().Count(), 5);
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(CoreTest, CompleteSignInStoresTheLoginAndReloadsAll) {
    // SignIn is given the reversed form of the password and sends it as pwd unchanged.
    ASSERT_EQ(fCore->SignIn("doc", ReversePassword("pass")), 0);
    TSignInChoice choice;
    choice.Login = "doc";
    choice.Password = "pass";
    choice.SavePass = true;
    fCore->CompleteSignIn(choice);
    EXPECT_EQ(Requests("g_auth")[0].get_param_value("pwd"), "ssap");
    {
        TcvcConfig config{TDataPaths(fRoot)};
        EXPECT_EQ(config.LastLogin(), "doc");
        EXPECT_EQ(config.Pass("doc"), "pass");
        EXPECT_EQ(config.LastcGUID(), "C0FFEE");
        // The stored service URL is the fake server's.
        EXPECT_EQ(config.ServiceUrl(), fServer.Url());
    }
    // "Reload the entire database": everything asked again from day 0.
    ClearRequests();
    // IsUpdateAll makes gq_client start from the zero time and reruns the downloads, so record 100
    // arrives again.
    choice.IsUpdateAll = true;
    auto s = fCore->CompleteSignIn(choice);
    EXPECT_EQ(Requests("gq_client")[0].get_param_value("LM"), "30.12.1899 00:00:00");
    EXPECT_EQ(s.Downloaded, 1);
}

TEST_F(CoreTest, DownloadRunAfterTheSessionExpiredSignsInOnceAndKeepsOnlyRecordings) {
    SignInAndSync();
    // The service forgot the session: the old PID's downloads get the
    // envelope as their body; a new sign-in opens "P-2".
    std::atomic<int> signIns{0};
    On("g_auth", [&](const httplib::Request&, httplib::Response& res) {
        ++signIns;
        res.set_content("<Account info=\"\"><TestAuth info=\"\" PID=\"P-2\" cGUID=\"C0FFEE\" /></Account>", "text/xml");
    });
    On("gq_download", [](const httplib::Request& req, httplib::Response& res) {
        // Requests with the old PID get an error envelope with status 200, which the core must
        // recognise instead of saving it as a recording.
        if (req.get_param_value("PID") != "P-2")
            return res.set_content("<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n"
                                   "<Auth info=\"error 2: PID is wrong\" />\r\n",
                                   "text/xml");
        res.set_content("recording " + req.get_param_value("[RecID]"), "application/octet-stream");
    });
    ClearRequests();
    TDownloadSummary s = fCore->DownloadRecords(false);
    // With session P-2, records 100, 101 and 105 all download.
    EXPECT_EQ(s.Downloaded, 3);
    EXPECT_EQ(s.Failed, 0);
    // No download failed; the stand-in recordings cannot be analysed, which
    // one message says.
    EXPECT_EQ(s.NotAnalysed, 3);
    ASSERT_EQ(fSink.Informs.size(), 1u);
    EXPECT_EQ(fSink.Informs[0].rfind("These recordings could not be analysed", 0), 0u) << fSink.Informs[0];
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(fCore->Serv().PID(), "P-2");
    fs::path dir = fRoot / "Data" / "CV-01" / "000000123";
    const std::pair<const char*, const char*> files[] = {
        {"00000001.cvd", "recording 100"}, {"00000002.cvd", "recording 101"}, {"00000006.cvd", "recording 105"}};
    for (const auto& [name, bytes] : files) {
        std::ifstream f(dir / name, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(content, bytes) << name;
    }
    auto downloads = Requests("gq_download");
    // Four requests: the first, with the old PID, gets the envelope and leads to one sign-in; the
    // same record is then asked again, followed by the other two.
    ASSERT_EQ(downloads.size(), 4u);
    EXPECT_EQ(downloads[0].get_param_value("PID"), "P-C0FFEE");
    EXPECT_EQ(downloads[1].get_param_value("[RecID]"), downloads[0].get_param_value("[RecID]"));
    for (std::size_t i = 1; i < downloads.size(); ++i) EXPECT_EQ(downloads[i].get_param_value("PID"), "P-2");
}

TEST_F(CoreTest, AutoSignInUsesTheLastLoginWithItsSavedPasswordAndOnlySignsIn) {
    // A run that signed in through the dialog with "Save password" and "Synchronize at start".
    ASSERT_EQ(fCore->SignIn("doc", ReversePassword("pa55 word")), 0);
    TSignInChoice choice;
    choice.Login = "doc";
    choice.Password = "pa55 word";
    choice.SavePass = true;
    choice.AutoSynch = true;
    fCore->CompleteSignIn(choice);
    fSink.Informs.clear(); // the fixture's failing downloads

    // The next program start.
    fCore = std::make_unique<TcvcClientCore>(TDataPaths(fRoot), fSink);
    ASSERT_TRUE(fCore->Config().AutoSynch());
    std::vector<bool> statuses;
    int changed = 0;
    fCore->Events().OnChangeConStatus = [&](bool aStatus) { statuses.push_back(aStatus); };
    fCore->Events().OnClientChanged = [&] { ++changed; };
    int recs = fCore->Client().Recs().Count();
    ClearRequests();
    EXPECT_EQ(fCore->AutoSignIn(), 0);
    // A successful automatic sign-in raises the status once, to true.
    EXPECT_EQ(statuses, std::vector<bool>{true});
    EXPECT_TRUE(fCore->Serv().IsConnect());
    EXPECT_TRUE(fSink.Informs.empty());
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 1u); // no synchronisation, no download
    EXPECT_EQ(reqs[0].get_param_value("act"), "g_auth");
    EXPECT_EQ(reqs[0].get_param_value("Login"), "doc");
    // The saved password is sent reversed, with its space kept: "pa55 word" becomes "drow 55ap".
    EXPECT_EQ(reqs[0].get_param_value("pwd"), "drow 55ap");
    // The same clinic as last time: its tree stays.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(fCore->Client().ID(), "C0FFEE");
    EXPECT_EQ(fCore->Client().Recs().Count(), recs);
}

TEST_F(CoreTest, AutoSignInFailuresShowTheirMessageAndLeaveTheStatusAlone) {
    fCore->Config().SetSavePass(true);
    fCore->Config().SetLastLogin("doc");
    // Saves "pass" for login doc with clinic C0FFEE.
    fCore->Config().LoginVal("doc", "pass", "C0FFEE");
    struct Case {
        const char* name;
        int status;
        std::string body;
        uint8_t result;
        std::string message;
    } cases[] = {
        {"wrong password", 200, "<Account info=\"wrong login or password\"></Account>", srWrongPass,
         "You have entered an invalid username or password.\nPlease try again."},
        {"access denied", 200, "<Account info=\"\"><TestAuth info=\"blocked\" /></Account>", srAccessDenied,
         "Access to server denied.\nContact Customer Support."},
        {"no connection", 503, "", srNoConnect, "Error connect to Corvena server.\nCheck connection settings."},
        {"no sign-in reply", 200, "<Auth info=\"\" />", srConnectError,
         "Error connect to Corvena server.\nPlease update program."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        On("g_auth", [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/xml");
        });
        std::vector<bool> statuses;
        fCore->Events().OnChangeConStatus = [&](bool aStatus) { statuses.push_back(aStatus); };
        fSink.Informs.clear();
        ClearRequests();
        EXPECT_EQ(fCore->AutoSignIn(), c.result);
        // The caller shows the sign-in dialog instead; the status is not raised.
        EXPECT_TRUE(statuses.empty());
        EXPECT_FALSE(fCore->Serv().IsConnect());
        EXPECT_EQ(fSink.Informs, std::vector<std::string>{c.message});
        auto reqs = Requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The stored password is sent reversed.
        EXPECT_EQ(reqs[0].get_param_value("pwd"), "ssap");
        EXPECT_TRUE(fCore->Client().ID().empty()); // no clinic tree was taken on
    }

    // Without a saved password the sign-in is tried with an empty one.
    fCore->Config().SetSavePass(false);
    fCore->Config().LoginVal("doc", "pass", "C0FFEE");
    ClearRequests();
    // With SavePass off, pwd is still sent, but empty.
    fCore->AutoSignIn();
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0].has_param("pwd"));
    EXPECT_EQ(Requests()[0].get_param_value("pwd"), "");
}

TEST_F(CoreTest, ConnectionStatusFollowsTheSessionAfterEachSynchronisation) {
    std::vector<bool> statuses;
    fCore->Events().OnChangeConStatus = [&](bool aStatus) { statuses.push_back(aStatus); };
    // The service signs in nobody without a login.
    On("g_auth", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("Login").empty())
            return res.set_content("<Account info=\"wrong login or password\"></Account>", "text/xml");
        res.set_content(Account("C0FFEE"), "text/xml");
    });
    // Never signed in: the reply names no session and the status is false.
    On("gq_client", [](const httplib::Request& req, httplib::Response& res) {
        // gq_client without a PID answers with the session error.
        if (!req.has_param("PID")) return res.set_content("<Auth info=\"error 2: PID is wrong\" />", "text/xml");
        res.set_content(kClient, "text/xml");
    });
    // The g_auth handler above refuses the empty login, so no session can be opened, and the
    // status is reported false.
    EXPECT_FALSE(fCore->SynchronizeClient());
    EXPECT_EQ(statuses, std::vector<bool>{false});
    // A plain sign-in does not raise it; the synchronisation after it does.
    ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(fCore->SynchronizeClient());
    EXPECT_EQ(statuses, (std::vector<bool>{false, true}));
    // A failed synchronisation of a live session keeps it: still true.
    On("gq_client", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    // HTTP 500 during a live session fails the call but reports true again.
    EXPECT_FALSE(fCore->SynchronizeClient());
    EXPECT_EQ(statuses, (std::vector<bool>{false, true, true}));
    // The session expired and the stored login is refused now: false.
    On("gq_client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<Auth info=\"error 2: PID is wrong\" />", "text/xml");
    });
    On("g_auth", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<Account info=\"wrong login or password\"></Account>", "text/xml");
    });
    // The session error together with a refused login makes the status false and closes the
    // connection.
    EXPECT_FALSE(fCore->SynchronizeClient());
    EXPECT_EQ(statuses, (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(fCore->Serv().IsConnect());
}

TEST_F(CoreTest, CheckUpdateOffersAnyNewerVersionAndFetchesTheInstaller) {
    const std::string installer = "MZ installer bytes";
    ServeFile("/u/setup.exe", installer);
    std::string body;
    // body is captured by reference, so each case sets the reply before calling CheckUpdate.
    On("gq_check_update", [&body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/xml"); });
    auto version = [](const std::string& aAvailable, const std::string& aMust, const std::string& aPath) {
        return "<Auth info=\"\"><CVClient AvailableVersion=\"" + aAvailable + "\" MustUpdateToVersion=\"" + aMust +
               "\" UpdatePath=\"" + aPath + "\" /></Auth>";
    };
    std::vector<std::string> downloaded;
    fCore->Events().OnUpdateDownloaded = [&](const std::string& aFile) { downloaded.push_back(aFile); };
    ASSERT_EQ(fCore->SignIn("doc", "ssap"), 0);
    // The installer is saved under Update with the file name from UpdatePath.
    const fs::path target = fRoot / "Update" / "setup.exe";

    struct Case {
        const char* name;
        std::string reply;
        bool answer;          // Yes to the offer
        uint8_t result;
        std::vector<std::string> informs;
        std::size_t confirms; // offers shown
        bool fetched;         // the installer arrived
    } cases[] = {
        {"current", version("1.0.0.0", "", "/u/setup.exe"), true, 0, {}, 0, false},
        {"older", version("0.9", "", "/u/setup.exe"), true, 0, {}, 0, false},
        {"newer, Cancel", version("1.2", "", "/u/setup.exe"), false, srAvailableNewVersion, {}, 1, false},
        // Known since the last offer, but asked for: offered again.
        {"newer again, Yes", version("1.2", "", "/u/setup.exe"), true, 0, {}, 1, true},
        {"newer, installer missing", version("1.2", "", "/u/none.exe"), true, srConnectError,
         {"Error connect to Corvena server.\nPlease update program."}, 1, false},
        {"mandatory", version("2.0", "1.5", "/u/setup.exe"), false, 0,
         {"CV-client 2.0 Update Now Available\nNeed update"}, 0, true},
        {"no version element", "<Auth info=\"\"></Auth>", true, srConnectError,
         {"Error connect to Corvena server.\nPlease update program."}, 0, false},
        {"unreadable version", version("one", "", "/u/setup.exe"), true, srConnectError,
         {"Error connect to Corvena server.\nPlease update program."}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        body = c.reply;
        fSink.Answer = c.answer;
        fSink.Informs.clear();
        fSink.Confirms.clear();
        downloaded.clear();
        // The Update folder is cleared for each case, so the fetched check sees only this case's
        // download.
        fs::remove_all(fRoot / "Update");
        ClearRequests();
        EXPECT_EQ(fCore->CheckUpdate(), c.result);
        EXPECT_EQ(fSink.Informs, c.informs);
        ASSERT_EQ(fSink.Confirms.size(), c.confirms);
        // Only the 1.2 cases make an offer, so only they have a confirm text to check.
        if (c.confirms) EXPECT_EQ(fSink.Confirms[0], "CV-client 1.2 Update Now Available\nDownload?");
        auto checks = Requests("gq_check_update");
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].get_param_value("PID"), "P-C0FFEE");
        if (c.fetched) {
            EXPECT_EQ(downloaded, std::vector<std::string>{target.string()});
            std::ifstream f(target, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), installer);
        } else {
            EXPECT_TRUE(downloaded.empty());
            EXPECT_FALSE(fs::exists(target));
        }
    }
    // Every offer made its version the known one.
    EXPECT_EQ(fCore->Config().KnownVersion(), "2.0");
}

TEST_F(CoreTest, CheckUpdateWithoutSessionAsksForSignIn) {
    int asked = 0;
    fCore->Events().OnNeedSignIn = [&] { ++asked; };
    // Without a session, CheckUpdate returns srNoConnect after asking for a sign-in, and sends and
    // shows nothing.
    EXPECT_EQ(fCore->CheckUpdate(), srNoConnect);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(fSink.Informs.empty());
    EXPECT_TRUE(fSink.Confirms.empty());
}

// The clinic's "LastUpdate" in a synchronisation reply that is no time: the
// reply's data are merged all the same, nothing kept locally is lost, the
// next request asks from a time no later than the last one read, and the
// synchronisation after it works as ever.
TEST_F(CoreTest, UnreadableClientTimeInASynchronisationKeepsEverything) {
    SignInAndSync();
    TRecObject* first = fCore->Client().Recs().Find("100");
    ASSERT_NE(first, nullptr);
    fCore->SetDiagnosis(*first, "Sinus rhythm");
    fCore->MarkRead(*first);
    // The clinic time read from kClient; later times asked from must not pass it.
    const TDateTime lastGood = fCore->Client().LastUpdate();
    ASSERT_EQ(FormatDateTimeDMY(lastGood), "01.02.2024 10:00:00");

    // kClient with its clinic time replaced, a new title and one more record.
    auto reply = [](const std::string& aClientTime, const std::string& aRecsTime, int aRecNo) {
        std::string body = kClient;
        const std::string stamp = "LastUpdate=\"01.02.2024 10:00:00\"";
        body.replace(body.find("Title=\"Demo\" " + stamp), std::string("Title=\"Demo\" ").size() + stamp.size(),
                     "Title=\"Demo " + std::to_string(aRecNo) + "\" LastUpdate=\"" + aClientTime + "\"");
        std::size_t recs = body.find("<Recs " + stamp);
        // 6 is the length of "<Recs ", so the replacement covers that and the stamp after it.
        body.replace(recs, 6 + stamp.size(), "<Recs LastUpdate=\"" + aRecsTime + "\"");
        std::size_t end = body.find("</Recs>");
        body.insert(end, "<Rec ID=\"" + std::to_string(200 + aRecNo) + "\" InvID=\"10\" RecNo=\"" +
                             std::to_string(aRecNo) + "\" />\n");
        return body;
    };
    const char* unreadable[] = {"yesterday",
                                "",
                                "32.13.2024 25:61:61",
                                "01.02.2024 10:00:00 and more",
                                "\xC2\xE2\xE5\xF0\xE0",  // Вчера in Windows-1251
                                "99999999999999999999999"};
    int recNo = 10;
    int expected = fCore->Client().Recs().Count();
    for (const char* bad : unreadable) {
        SCOPED_TRACE(bad);
        ++recNo;
        // Once the clinic's time alone, once the record list's time as well.
        for (bool listToo : {false, true}) {
            // recNo*2+listToo gives a new number for each reply: recNo 11 gives 22 and then 23,
            // for records 222 and 223.
            const std::string body = reply(bad, listToo ? bad : "01.02.2024 10:00:00", recNo * 2 + listToo);
            On("gq_client", [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "text/xml; charset=windows-1251");
            });
            fSink.Informs.clear();
            bool merged = false;
            EXPECT_NO_THROW(merged = fCore->SynchronizeClient());
            EXPECT_TRUE(merged);
            EXPECT_TRUE(fSink.Informs.empty());
            // Each merged reply adds exactly one record.
            ++expected;
            TClientObject& c = fCore->Client();
            EXPECT_EQ(c.Recs().Count(), expected);
            EXPECT_NE(c.Recs().Find(std::to_string(200 + recNo * 2 + listToo)), nullptr);
            EXPECT_EQ(c.Title(), "Demo " + std::to_string(recNo * 2 + listToo));
            ASSERT_NE(c.Recs().Find("100"), nullptr);
            EXPECT_EQ(c.Recs().Find("100")->Diagnosis(), "Sinus rhythm");
            EXPECT_EQ(c.Recs().Find("100")->New(), 0);
            // The time asked from next is a time, and not past the last one the client could read.
            for (TDateTime t : {c.LastUpdate(), c.Recs().LastUpdate()}) {
                auto text = FormatDateTimeDMY(t);
                ASSERT_TRUE(ParseDateTimeDMY(text).has_value()) << text;
                EXPECT_LE(t, lastGood) << text;
            }
            // On disk as merged.
            auto stored = StoredClinic("C0FFEE");
            // One less than in memory, because record 104 of the unknown investigation is never
            // stored.
            EXPECT_EQ(stored->Recs().Count(), expected - 1); // less the record of an unknown investigation
            ASSERT_NE(stored->Recs().Find("100"), nullptr);
            EXPECT_EQ(stored->Recs().Find("100")->Diagnosis(), "Sinus rhythm");
        }
    }

    // The next synchronisation sends a time the service can read and takes the new one.
    On("gq_client", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply("05.03.2024 08:00:00", "05.03.2024 08:00:00", 99), "text/xml");
    });
    ClearRequests();
    ASSERT_TRUE(fCore->SynchronizeClient());
    auto sent = Requests("gq_client");
    ASSERT_EQ(sent.size(), 1u);
    // The first good synchronisation still asks from a readable time no later than lastGood, then
    // takes the reply's times.
    auto lm = ParseDateTimeDMY(sent[0].get_param_value("LM"));
    ASSERT_TRUE(lm.has_value()) << sent[0].get_param_value("LM");
    EXPECT_LE(*lm, lastGood);
    EXPECT_EQ(FormatDateTimeDMY(fCore->Client().LastUpdate()), "05.03.2024 08:00:00");
    EXPECT_EQ(FormatDateTimeDMY(fCore->Client().Recs().LastUpdate()), "05.03.2024 08:00:00");
    ClearRequests();
    ASSERT_TRUE(fCore->SynchronizeClient());
    // The next request asks from the time just taken.
    EXPECT_EQ(Requests("gq_client")[0].get_param_value("LM"), "05.03.2024 08:00:00");
    // The stored database reads back with the new times.
    auto stored = StoredClinic("C0FFEE");
    EXPECT_EQ(stored->Recs().Count(), expected); // one more, less the one never stored
    EXPECT_EQ(FormatDateTimeDMY(stored->LastUpdate()), "05.03.2024 08:00:00");
    EXPECT_EQ(FormatDateTimeDMY(stored->Recs().LastUpdate()), "05.03.2024 08:00:00");
}

// http in any letter case is accepted with an empty path, "/", "/cv" or "/cv/"; without a port,
// 8080 is used. Any other path, an empty host, https or port 0 throws EcvError.
TEST(ServiceUrl, AcceptsTheAddressTheServiceAnnouncesAndRefusesOtherPaths) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"http://127.0.0.1:40081", true, "127.0.0.1", 40081},
        {"http://127.0.0.1:40081/", true, "127.0.0.1", 40081},
        {"http://127.0.0.1:40081/cv", true, "127.0.0.1", 40081}, // as the service prints it
        {"http://127.0.0.1:40081/cv/", true, "127.0.0.1", 40081},
        {"HTTP://host/cv", true, "host", 8080},
        {"http://127.0.0.1:40081/other", false, "", 0},
        {"http://127.0.0.1:40081/cv/x", false, "", 0},
        {"http:///cv", false, "", 0},
        {"https://host:1/cv", false, "", 0},
        {"http://host:0/cv", false, "", 0},
    };
    for (const Case& c : cases) {
        if (!c.ok) {
            EXPECT_THROW(ParseServiceUrl(c.url), EcvError) << c.url;
            continue;
        }
        TServiceAddress a = ParseServiceUrl(c.url);
        EXPECT_EQ(a.Host, c.host) << c.url;
        EXPECT_EQ(a.Port, c.port) << c.url;
    }
}
