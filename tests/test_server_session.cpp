// TcvServ against a scripted fake service: URL composition and encoding,
// sign-in outcomes, re-authentication, waits, retries and odd replies.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "server/cvcServ.h"
#include "tests/support/FakeHttpServer.h"
#include "util/FileIO.h"
#include "util/TextCodec.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// Replies as the service writes them: Windows-1251 text XML.
std::string Account(const std::string& aInner, const std::string& aInfo = "") {
    // Wraps aInner in the service's Account element, with a declaration naming Windows-1251 and
    // CRLF line ends; in the sign-in cases an empty aInfo lets the TestAuth child decide, and a
    // non-empty one gives srWrongPass.
    return "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n<Account info=\"" + aInfo + "\">\r\n" + aInner +
           "</Account>\r\n";
}
// A successful TestAuth child with an empty info, session PID P1 and the cGUID that SignIn expects
// Auth to return.
const std::string kTestAuthOk = "<TestAuth info=\"\" PID=\"P1\" cGUID=\"C0FFEE\" />\r\n";

// Each test gets its own temporary folder and fake HTTP server; Serve must run before fServ is
// used, since Serve starts the server and creates the TcvServ aimed at its host and port.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so parallel test processes and
        // successive tests in one process never share or delete each other's folder.
        fDir = fs::temp_directory_path() / ("corvena-session-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier crashed run left under the same name before the folder is
        // made again.
        fs::remove_all(fDir);
        fs::create_directories(fDir);
    }
    void TearDown() override { fs::remove_all(fDir); }

    // Every request is recorded; aReply answers it.
    void Serve(std::function<void(const httplib::Request&, httplib::Response&)> aReply) {
        // One handler serves the /cv path; requests are appended under fMutex because the server
        // answers on its own threads while the test reads them through Requests.
        fServer.Get("/cv", [this, aReply](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(fMutex);
                fRequests.push_back(req);
            }
            // The reply runs outside the lock, so a handler that blocks until released does not
            // stop later requests from being recorded.
            aReply(req, res);
        });
        fServer.Start();
        // With the base "cv?act=", the script set by SetScript follows act= directly, as the
        // expected URLs show.
        fServ = std::make_unique<TcvServ>(fServer.Host(), fServer.Port(), "cv?act=");
        // Short polling and a 5 s patience and read timeout keep waiting tests quick; tests
        // needing other values read Timings back and change only those fields.
        TSessionTimings t;
        t.PollMs = 20;
        t.PatienceMs = 5000;
        t.ReadTimeoutMs = 5000;
        fServ->SetTimings(t);
        fServ->SetProgramVersion("1.0.0.0");
        fServ->SetAvaliableVersion("1.0.0.0");
    }
    // Returns a copy taken under the lock, so callers can index it while the server keeps
    // appending.
    std::vector<httplib::Request> Requests() {
        std::lock_guard lock(fMutex);
        return fRequests;
    }
    // The password is passed already reversed; asserting the cGUID and srOk means later steps
    // start from a live session, with PID P1 whenever kTestAuthOk is served.
    void SignIn() {
        TServerResult r;
        EXPECT_EQ(fServ->Auth("g_auth", "doc", "ssap", r), "C0FFEE");
        ASSERT_EQ(r, srOk);
    }
    static void Reply(httplib::Response& res, const std::string& aBody) {
        res.set_content(aBody, "text/xml; charset=windows-1251");
    }

    fs::path fDir;
    test::FakeHttpServer fServer;
    std::unique_ptr<TcvServ> fServ;
    std::mutex fMutex;
    std::vector<httplib::Request> fRequests;
};

} // namespace

// Before sign-in the URL carries no PID; after it, PID comes right after act and before the
// caller's parameters, and every value is percent-encoded so that an &, = or PID inside a value
// cannot add or override a parameter.
TEST_F(SessionTest, UrlCarriesPidFirstAndEncodesEveryParameter) {
    Serve([](const httplib::Request& req, httplib::Response& res) {
        Reply(res, req.get_param_value("act") == "g_auth" ? Account(kTestAuthOk) : "<Auth info=\"\" />");
    });
    fServ->SetScript("gq_pat");
    fServ->AddParam("LM", "30.12.1899 00:00:00");
    EXPECT_EQ(fServ->Url(), fServer.Url() + "/cv?act=gq_pat&LM=30.12.1899%2000%3A00%3A00");
    SignIn();
    fServ->SetScript("gu_pat");
    fServ->AddParam("Comment", "a&b=c&PID=evil");
    fServ->AddParam("Lastname", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"); // Иванов in UTF-8
    EXPECT_EQ(fServ->Url(), fServer.Url() +
                                "/cv?act=gu_pat&PID=P1&Comment=a%26b%3Dc%26PID%3Devil"
                                "&Lastname=%D0%98%D0%B2%D0%B0%D0%BD%D0%BE%D0%B2");
    std::string reply;
    fServ->Get(reply);
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The sign-in itself carries no PID; the password travels as given (reversed by the caller).
    EXPECT_FALSE(reqs[0].has_param("PID"));
    EXPECT_EQ(reqs[0].get_param_value("pwd"), "ssap");
    const auto& r = reqs[1];
    // Only act, PID, Comment and Lastname arrive: Comment decodes back to one value, so the
    // PID=evil inside it never became a second PID.
    EXPECT_EQ(r.params.size(), 4u);
    EXPECT_EQ(r.get_param_value("PID"), "P1");
    EXPECT_EQ(r.get_param_value("Comment"), "a&b=c&PID=evil");
    EXPECT_EQ(r.get_param_value("Lastname"), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2");
}

// Each case pairs one reply with the result code and connection state Auth must leave; the loop
// sets current before each Auth, so one server answers all cases in turn.
TEST_F(SessionTest, SignInOutcomes) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        TServerResult result;
        bool connected;
    } cases[] = {
        {"ok", 200, Account(kTestAuthOk), srOk, true},
        {"empty reply", 200, "", srNoConnect, false},
        {"server error", 500, Account(kTestAuthOk), srNoConnect, false},
        {"not xml", 200, "Service Unavailable", srConnectError, false},
        {"no Account", 200, "<Auth info=\"\" />", srConnectError, false},
        {"wrong password", 200, Account("", "wrong login or password"), srWrongPass, false},
        // The PID obtained before the account's own "info" stays set.
        {"info after TestAuth", 200, Account(kTestAuthOk, "bad"), srWrongPass, true},
        {"access denied", 200, Account("<TestAuth info=\"blocked\" PID=\"P1\" cGUID=\"C0FFEE\" />"), srAccessDenied,
         false},
        {"child names ignore case", 200, Account("<testauth info=\"\" PID=\"P1\" cGUID=\"C0FFEE\" />"), srOk, true},
        {"version before TestAuth ignored", 200,
         Account("<CVClient AvailableVersion=\"9.0\" MustUpdateToVersion=\"9.0\" UpdatePath=\"/u/s.exe\" />" +
                 kTestAuthOk),
         srOk, true},
        {"same version", 200,
         Account(kTestAuthOk + "<CVClient AvailableVersion=\"1.0\" MustUpdateToVersion=\"\" UpdatePath=\"/u/s.exe\" />"),
         srOk, true},
        {"newer version", 200,
         Account(kTestAuthOk + "<CVClient AvailableVersion=\"1.0.0.1\" UpdatePath=\"/u/s.exe\" />"),
         srAvailableNewVersion, true},
        {"must update", 200,
         Account(kTestAuthOk +
                 "<CVClient AvailableVersion=\"2.0\" MustUpdateToVersion=\"1.5\" UpdatePath=\"/u/s.exe\" />"),
         srNeedToUpdate, true},
        {"unreadable version", 200, Account(kTestAuthOk + "<CVClient AvailableVersion=\"1.x\" />"), srNoConnect,
         true},
    };
    // Atomic because the handler reads it on a server thread while the loop writes it.
    std::atomic<int> current{0};
    Serve([&](const httplib::Request&, httplib::Response& res) {
        const Case& c = cases[current];
        res.status = c.status;
        Reply(res, c.body);
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        current = static_cast<int>(i);
        // Restored before every case, since the session keeps a reply's AvailableVersion, as
        // CheckUpdateReadsTheVersionElement shows, and a newer-version case would otherwise change
        // what the next case compares with.
        fServ->SetAvaliableVersion("1.0.0.0");
        TServerResult r;
        fServ->Auth("g_auth", "doc", "ssap", r);
        EXPECT_EQ(r, cases[i].result) << cases[i].name;
        EXPECT_EQ(fServ->IsConnect(), cases[i].connected) << cases[i].name;
    }
}

TEST_F(SessionTest, CheckUpdateReadsTheVersionElement) {
    std::atomic<int> which{0};
    Serve([&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("act") == "g_auth") return Reply(res, Account(kTestAuthOk));
        const char* bodies[] = {
            "<Auth info=\"\"><CVClient AvailableVersion=\"1.2\" UpdatePath=\"/upd/setup.exe\" /></Auth>",
            "<Auth info=\"\"></Auth>",
            "<Auth info=\"\"><CVClient AvailableVersion=\"one\" /></Auth>",
        };
        Reply(res, bodies[which]);
    });
    SignIn();
    EXPECT_EQ(fServ->CheckUpdate(), srAvailableNewVersion);
    EXPECT_EQ(fServ->AvaliableVersion(), "1.2");
    EXPECT_EQ(fServ->NewVerFilePath(), "/upd/setup.exe");
    EXPECT_EQ(fServ->CheckUpdate(), srOk); // now known
    which = 1;
    EXPECT_EQ(fServ->CheckUpdate(), srConnectError);
    which = 2;
    EXPECT_EQ(fServ->CheckUpdate(), srConnectError);
}

// The n-th sign-in issues PID P<n>, and P1 is treated as expired: the first gq_pat gets the error
// 2 info, the session signs in again with the stored login, gets P2 and repeats the same command
// and parameters, whose Pats result is the one kept.
TEST_F(SessionTest, WrongPidSignsInAgainAndRepeatsTheCommandOnce) {
    std::atomic<int> signIns{0};
    std::atomic<bool> alwaysWrong{false};
    Serve([&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("act") == "g_auth") {
            ++signIns;
            return Reply(res, Account("<TestAuth info=\"\" PID=\"P" + std::to_string(signIns.load()) +
                                      "\" cGUID=\"C0FFEE\" />"));
        }
        // With alwaysWrong every command looks expired, even one sent with the fresh PID.
        if (alwaysWrong || req.get_param_value("PID") == "P1")
            return Reply(res, "<Auth info=\"error 2: PID is wrong\"><Pats LastUpdate=\"01.01.2020 00:00:00\" /></Auth>");
        Reply(res, "<Auth info=\"\"><Pats LastUpdate=\"02.02.2021 10:00:00\" /></Auth>");
    });
    SignIn();
    fServ->SetScript("gq_pat");
    fServ->AddParam("LM", "01.01.1990 00:00:00");
    fServ->SetResultTeg("Pats");
    std::string reply;
    fServ->Get(reply);
    ASSERT_NE(fServ->ResultXmlTeg(), nullptr);
    EXPECT_EQ(fServ->ResultXmlTeg()->ParamByName("LastUpdate"), "02.02.2021 10:00:00");
    EXPECT_EQ(fServ->PID(), "P2");
    auto reqs = Requests();
    // The first sign-in, the refused gq_pat, the second sign-in and the repeated gq_pat.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[2].get_param_value("act"), "g_auth");
    EXPECT_EQ(reqs[2].get_param_value("Login"), "doc");
    EXPECT_EQ(reqs[3].get_param_value("act"), "gq_pat");
    EXPECT_EQ(reqs[3].get_param_value("LM"), "01.01.1990 00:00:00");

    // A service that keeps saying so gets one sign-in and one repeat, not an endless loop.
    alwaysWrong = true;
    fServ->Get(reply);
    // Three more requests (the command, one sign-in, one repeat) bring the total from 4 to 7.
    EXPECT_EQ(Requests().size(), 7u);
}

// A 503 to a text command ends Get at once with an empty reply and no result element, instead of
// polling until the patience runs out.
TEST_F(SessionTest, FailedTextTransferEndsTheWaitAtOnce) {
    Serve([](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    int slices = 0;
    // The policy runs once per polling slice with the slice length; returning false ends the wait,
    // which here serves only as a guard against a hang.
    fServ->SetWaitPolicy([&](std::chrono::milliseconds s) {
        ++slices;
        std::this_thread::sleep_for(s);
        return slices < 500; // hang guard (10 s)
    });
    // Starts non-empty to show that a failed Get clears it.
    std::string reply = "stale";
    fServ->SetScript("gq_client");
    fServ->Get(reply);
    EXPECT_EQ(reply, "");
    // Well below the patience (250 slices): the failure itself ends the wait.
    EXPECT_LT(slices, 50);
    EXPECT_EQ(fServ->ResultXmlTeg(), nullptr);
}

// The handler holds every request until released, so the sign-in ends with srNoConnect after the
// 300 ms patience, and GetFile, allowed one retry, gives up without leaving a file.
TEST_F(SessionTest, NoReplyIsAbandonedAfterThePatienceWithoutProgress) {
    // Shared with the handler: its threads outlive the abandoned requests
    // and may still be polling after this test's frame is gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    Serve([release](const httplib::Request&, httplib::Response& res) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Reply(res, "<Auth info=\"\" />");
    });
    TSessionTimings t = fServ->Timings();
    t.PatienceMs = 300;
    t.DownloadRetries = 1;
    fServ->SetTimings(t);
    TServerResult r;
    fServ->Auth("g_auth", "doc", "ssap", r);
    EXPECT_EQ(r, srNoConnect);
    EXPECT_FALSE(fServ->GetFile((fDir / "x.cvd").string()));
    EXPECT_FALSE(fs::exists(fDir / "x.cvd"));
    EXPECT_EQ(Requests().size(), 3u); // the sign-in and the download with one retry
    *release = true;
}

// Thirty 64-byte pieces 50 ms apart take about 1.5 s against a 400 ms patience; since each piece
// arrives well within it, the download completes and reports rising progress up to 1920 bytes.
TEST_F(SessionTest, SlowDownloadThatKeepsSendingIsNotAbandoned) {
    Serve([](const httplib::Request&, httplib::Response& res) {
        // 30 pieces 50 ms apart: far longer than the patience, but never silent for long.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            // offset counts bytes already sent, so once 30 pieces (1920 bytes) have gone the
            // provider ends the stream.
            if (offset >= 30 * 64) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string piece(64, 'e');
            return sink.write(piece.data(), piece.size());
        });
    });
    TSessionTimings t = fServ->Timings();
    t.PatienceMs = 400;
    fServ->SetTimings(t);
    std::vector<int64_t> progress;
    // Each reported position is kept, to check that the sequence never falls and ends at the full
    // size.
    fServ->SetProgressEvent([&](int64_t pos, int64_t) { progress.push_back(pos); });
    fs::path file = fDir / "slow.cvd";
    ASSERT_TRUE(fServ->GetFile(file.string()));
    EXPECT_EQ(fs::file_size(file), 30u * 64u);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 30 * 64);
}

// An empty body is never kept as a recording: the record's folder exists afterwards but holds no
// file or temporary, and six requests are sent before GetFile gives up.
TEST_F(SessionTest, EmptyDownloadLeavesNoFileAndIsTriedSixTimes) {
    Serve([](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
    fs::path file = fDir / "Data" / "CV-01" / "000000001" / "0000000A.cvd";
    EXPECT_FALSE(fServ->GetFile(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(file.parent_path()));
    EXPECT_EQ(Requests().size(), 6u);
}

// The 500 on the first call is followed by one more request, whose 9 bytes become the file.
TEST_F(SessionTest, DownloadThatFailsOnceIsRetried) {
    std::atomic<int> calls{0};
    Serve([&](const httplib::Request&, httplib::Response& res) {
        if (++calls == 1) {
            res.status = 500;
            return;
        }
        res.set_content("CVD-bytes", "application/octet-stream");
    });
    fs::path file = fDir / "r.cvd";
    ASSERT_TRUE(fServ->GetFile(file.string()));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fs::file_size(file), 9u);
}

// While Get waits on gq_slow, the wait policy plays an event handler that starts a Get, a GetFile
// and an Auth; each is refused without a request, and the outer command, told its PID is wrong,
// signs in again and repeats gq_slow with its own parameters.
TEST_F(SessionTest, SecondCommandDuringAWaitIsRefused) {
    std::atomic<bool> release{false};
    std::atomic<int> signIns{0};
    Serve([&](const httplib::Request& req, httplib::Response& res) {
        std::string act = req.get_param_value("act");
        if (act == "g_auth") {
            ++signIns;
            return Reply(res, Account("<TestAuth info=\"\" PID=\"P" + std::to_string(signIns.load()) +
                                      "\" cGUID=\"C0FFEE\" />"));
        }
        // Only the first session's gq_slow blocks until the nested attempts are done, then reports
        // the PID as wrong; the repeat under P2 gets the Client reply.
        if (act == "gq_slow" && req.get_param_value("PID") == "P1") {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return Reply(res, "<Auth info=\"error 2: PID is wrong\" />");
        }
        Reply(res, "<Auth info=\"\"><Client ID=\"x\" /></Auth>");
    });
    SignIn();
    std::string inner = "untouched";
    bool innerFile = true;
    bool askedOnce = false;
    fServ->SetWaitPolicy([&](std::chrono::milliseconds s) {
        // Runs only on the first slice, so the nested attempts happen once, while the outer
        // command is still pending.
        if (!askedOnce) {
            // A GUI event handled inside the wait starts other commands.
            askedOnce = true;
            EXPECT_TRUE(fServ->Busy());
            fServ->SetScript("gd_pat");
            fServ->AddParam("pGUID", "B1");
            fServ->Get(inner);
            innerFile = fServ->GetFile((fDir / "inner.cvd").string());
            TServerResult r;
            fServ->Auth("g_auth", "intruder", "x", r);
            EXPECT_EQ(r, srNoConnect);
            release = true;
        }
        std::this_thread::sleep_for(s);
        return true;
    });
    fServ->SetScript("gq_slow");
    fServ->AddParam("LM", "01.01.2020 00:00:00");
    fServ->SetResultTeg("Client");
    std::string outer;
    fServ->Get(outer);
    // The refused Get left its reply empty and the refused GetFile returned false.
    EXPECT_EQ(inner, "");
    EXPECT_FALSE(innerFile);
    EXPECT_NE(fServ->ResultXmlTeg(), nullptr);
    EXPECT_FALSE(fServ->Busy());
    // Nothing of the refused commands was sent, and the command repeated
    // after the new sign-in is the awaited one, not what the event set up.
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[2].get_param_value("Login"), "doc");
    EXPECT_EQ(reqs[3].get_param_value("act"), "gq_slow");
    EXPECT_EQ(reqs[3].get_param_value("LM"), "01.01.2020 00:00:00");
    EXPECT_FALSE(reqs[3].has_param("pGUID"));
}

// A proxy profile copies server, port, credentials and basic authentication into the HTTP settings
// while the fixture's read timeout stays; switching to direct clears every proxy field.
TEST_F(SessionTest, ProxySettingsFollowTheProfile) {
    Serve([](const httplib::Request&, httplib::Response&) {});
    TConnectionSettings s;
    s.Direct = false;
    s.Server = "proxy.local";
    s.Port = 3128;
    s.Username = "u";
    s.Password = "p";
    s.Authentication = true;
    fServ->SetProxyPar(s);
    EXPECT_EQ(fServ->HttpSettings().ProxyServer, "proxy.local");
    EXPECT_EQ(fServ->HttpSettings().ProxyPort, 3128);
    EXPECT_EQ(fServ->HttpSettings().ProxyUsername, "u");
    EXPECT_EQ(fServ->HttpSettings().ProxyPassword, "p");
    EXPECT_TRUE(fServ->HttpSettings().BasicAuthentication);
    EXPECT_EQ(fServ->HttpSettings().ReadTimeoutMs, 5000);
    s.Direct = true;
    fServ->SetProxyPar(s);
    EXPECT_EQ(fServ->HttpSettings().ProxyServer, "");
    EXPECT_EQ(fServ->HttpSettings().ProxyPort, 0);
    EXPECT_EQ(fServ->HttpSettings().ProxyUsername, "");
    EXPECT_EQ(fServ->HttpSettings().ProxyPassword, "");
    EXPECT_FALSE(fServ->HttpSettings().BasicAuthentication);
}

// The UpdatePath from CVClient is fetched from the fake server on the update port, and the
// installer is saved under its own name inside the given folder, space included.
TEST_F(SessionTest, UpdateDownloadsTheInstallerIntoTheFolderOnly) {
    std::string path = "/files/setup 2.exe";
    // Registered before Serve, which starts the server.
    fServer.Get("/files/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("MZ-installer", "application/octet-stream");
    });
    Serve([&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("act") == "g_auth") return Reply(res, Account(kTestAuthOk));
        Reply(res, "<Auth info=\"\"><CVClient AvailableVersion=\"1.2\" UpdatePath=\"" + path + "\" /></Auth>");
    });
    fServ->SetUpdatePort(fServer.Port());
    SignIn();
    ASSERT_EQ(fServ->CheckUpdate(), srAvailableNewVersion);
    fs::path dir = fDir / "Update";
    std::string file = fServ->Update(dir.string());
    EXPECT_EQ(file, (dir / "setup 2.exe").string());
    EXPECT_EQ(fs::file_size(file), 12u);
    // Installer paths that name no file inside the folder are refused.
    for (std::string bad : {"setup.exe", "/files/", "/files/..", "/files/a\\..\\b.exe", "/files/\x01.exe"}) {
        // The handler captures path by reference, so the next CheckUpdate serves this value.
        path = bad;
        fServ->CheckUpdate();
        EXPECT_EQ(fServ->Update(dir.string()), "") << bad;
    }
}

namespace {

// The service's reply for an expired session, as a download may receive it.
const std::string kPidWrongEnvelope = "<Auth info=\"error 2: PID is wrong\" />";

// Builds UTF-16LE bytes: the FF FE byte order mark, then each UTF-16 unit low byte first.
std::string Utf16LeWithMark(const std::string& aUtf8) {
    std::string out = "\xFF\xFE";
    for (char16_t u : Utf8ToUtf16(aUtf8)) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::string Bytes(const fs::path& aFile) {
    auto b = ReadFileBytes(aFile);
    return std::string(b.begin(), b.end());
}

// True when any .part file remains under aDir, meaning a download left its temporary behind.
bool HasPartFiles(const fs::path& aDir) {
    for (const auto& e : fs::recursive_directory_iterator(aDir))
        if (e.path().extension() == ".part") return true;
    return false;
}

// A service whose sessions can be expired at will: each sign-in opens the
// session "P<n>"; a download with any other PID gets the envelope as its body.
class ExpiringDownloadTest : public SessionTest {
protected:
    // All state sits under fStateMutex because the handler runs on server threads while tests
    // change it; a refused sign-in answers as a wrong password, any other issues the next P<n>,
    // and a command gets the envelope when fEnvelopeAlways is set or its PID is not the current
    // one, else the recording.
    void ServeExpiring() {
        Serve([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(fStateMutex);
            if (req.get_param_value("act") == "g_auth") {
                if (fRefuseSignIn) return Reply(res, Account("", "wrong login or password"));
                fValidPid = "P" + std::to_string(++fSignIns);
                return Reply(res, Account("<TestAuth info=\"\" PID=\"" + fValidPid + "\" cGUID=\"C0FFEE\" />"));
            }
            if (fEnvelopeAlways || req.get_param_value("PID") != fValidPid)
                return res.set_content(fEnvelope, "text/xml; charset=windows-1251");
            res.set_content(fRecording, "application/octet-stream");
        });
    }
    // Clearing the valid PID makes the client's current PID stale without the client knowing.
    void Expire() {
        std::lock_guard lock(fStateMutex);
        fValidPid.clear();
    }
    // Only prepares gq_download with the record id; the next GetFile sends it.
    void Download(const std::string& aRecID) {
        fServ->SetScript("gq_download");
        fServ->AddParam("[RecID]", aRecID);
    }

    std::mutex fStateMutex;
    std::string fValidPid;
    int fSignIns = 0;
    bool fRefuseSignIn = false;
    bool fEnvelopeAlways = false;
    std::string fEnvelope = kPidWrongEnvelope;
    // Binary, as a recording is, with bytes that are no text in any encoding.
    const std::string fRecording = std::string("CV\x00\x01\xFF\xFE<", 7) + std::string(300, '\x80');
};

} // namespace

// For each way the expiry envelope may be encoded, a download under a stale PID must not be kept
// as the file: the client signs in again with the stored login and password and repeats the
// download, whose bytes become the file with no .part left.
TEST_F(ExpiringDownloadTest, PidWrongBodyIsNotKeptAndTheDownloadIsRepeatedAfterANewSignIn) {
    struct Case {
        const char* name;
        std::string envelope;
    } cases[] = {
        {"bare element", kPidWrongEnvelope},
        {"declared Windows-1251",
         "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n<Auth info=\"error 2: PID is wrong\">\r\n</Auth>\r\n"},
        {"UTF-8 mark and blank lines first", "\xEF\xBB\xBF\r\n\r\n  " + kPidWrongEnvelope},
        {"UTF-16 with its mark", Utf16LeWithMark("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + kPidWrongEnvelope)},
    };
    ServeExpiring();
    SignIn();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(fStateMutex);
            fEnvelope = c.envelope;
        }
        Expire();
        const std::string stalePid = fServ->PID();
        const std::size_t before = Requests().size();
        // A fresh file name per case, so a file left by one case cannot satisfy the next.
        fs::path file = fDir / "Data" / ("0000000" + std::to_string(++n) + ".cvd");
        fs::create_directories(file.parent_path());
        Download("7" + std::to_string(n));
        ASSERT_TRUE(fServ->GetFile(file.string()));
        EXPECT_TRUE(Bytes(file) == fRecording) << "the file is not the recording";
        EXPECT_FALSE(HasPartFiles(fDir));
        EXPECT_TRUE(fServ->IsConnect());
        EXPECT_NE(fServ->PID(), stalePid);

        // The stale download, one sign-in with the stored login, the same download with the new PID.
        auto reqs = Requests();
        ASSERT_EQ(reqs.size() - before, 3u);
        const auto& stale = reqs[before];
        const auto& auth = reqs[before + 1];
        const auto& again = reqs[before + 2];
        EXPECT_EQ(stale.get_param_value("act"), "gq_download");
        EXPECT_EQ(stale.get_param_value("PID"), stalePid);
        EXPECT_EQ(auth.get_param_value("act"), "g_auth");
        EXPECT_EQ(auth.get_param_value("Login"), "doc");
        EXPECT_EQ(auth.get_param_value("pwd"), "ssap");
        EXPECT_EQ(again.get_param_value("act"), "gq_download");
        EXPECT_EQ(again.get_param_value("PID"), fServ->PID());
        EXPECT_EQ(again.get_param_value("[RecID]"), "7" + std::to_string(n));
        // Only act, PID and [RecID]: nothing from the first attempt or the sign-in was added to
        // the repeat.
        EXPECT_EQ(again.params.size(), 3u);
    }
}

// When every download gets the envelope, GetFile sends three requests (download, sign-in, repeat)
// and fails; when the stored login is refused, it stops after two and is disconnected; neither
// path leaves the file or a .part.
TEST_F(ExpiringDownloadTest, PidWrongBodyThatPersistsOrARefusedSignInLeavesNoFile) {
    ServeExpiring();
    SignIn();

    // The service keeps answering with the envelope: one new sign-in, one repeat, then failure.
    {
        std::lock_guard lock(fStateMutex);
        fEnvelopeAlways = true;
    }
    fs::path file = fDir / "a.cvd";
    Download("1");
    // Counted after Download, which only sets up the command, so the difference is exactly what
    // GetFile sent.
    std::size_t before = Requests().size();
    EXPECT_FALSE(fServ->GetFile(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(HasPartFiles(fDir));
    EXPECT_EQ(Requests().size() - before, 3u);

    // The stored login no longer signs in: no repeat, and nothing on disk.
    {
        std::lock_guard lock(fStateMutex);
        fEnvelopeAlways = false;
        fRefuseSignIn = true;
    }
    Expire();
    Download("2");
    before = Requests().size();
    EXPECT_FALSE(fServ->GetFile(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(HasPartFiles(fDir));
    auto reqs = Requests();
    ASSERT_EQ(reqs.size() - before, 2u);
    // The second request is the refused sign-in; no repeat follows it.
    EXPECT_EQ(reqs[before + 1].get_param_value("act"), "g_auth");
    EXPECT_FALSE(fServ->IsConnect());
}

// Bodies that only resemble the envelope (empty info, extra text after the message, another root
// element) are saved unchanged after a single request, and the envelope padded past 70000 bytes is
// kept whole.
TEST_F(ExpiringDownloadTest, OnlyThePidWrongEnvelopeCountsAsExpiry) {
    ServeExpiring();
    SignIn();
    // Small XML-looking bodies that are not the envelope are what the service sent: kept as they are.
    const std::string others[] = {
        "<Auth info=\"\" />",
        "<Auth info=\"error 2: PID is wrong, really\" />",
        "<Account info=\"error 2: PID is wrong\" />",
    };
    int n = 0;
    for (const auto& body : others) {
        SCOPED_TRACE(body);
        {
            std::lock_guard lock(fStateMutex);
            // Every request now gets this body, so reading it as expiry would cause a sign-in and
            // push the request count above one.
            fEnvelopeAlways = true;
            fEnvelope = body;
        }
        fs::path file = fDir / ("k" + std::to_string(++n) + ".cvd");
        Download("1");
        std::size_t before = Requests().size();
        ASSERT_TRUE(fServ->GetFile(file.string()));
        EXPECT_EQ(Bytes(file), body);
        EXPECT_EQ(Requests().size() - before, 1u);
    }
    // A file too big to be the envelope is never read as one.
    std::string big = kPidWrongEnvelope + std::string(70000, ' ');
    {
        std::lock_guard lock(fStateMutex);
        fEnvelope = big;
    }
    fs::path file = fDir / "big.cvd";
    Download("1");
    ASSERT_TRUE(fServ->GetFile(file.string()));
    EXPECT_EQ(fs::file_size(file), big.size());
}
