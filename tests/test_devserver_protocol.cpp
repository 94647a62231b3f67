// corvena-server over HTTP: sign-in, sessions, incremental replies, each
// change command followed by its query, downloads and hostile requests.
#include "tests/devserver/DevserverHarness.h"

#include "devserver/ReplyBuilder.h"

#include <thread>

using namespace corvena;
using namespace corvena::devserver;
using namespace corvena::devserver::testing;

namespace {

constexpr const char* kLogin = "doc";
// The password mixes Cyrillic with a space, so sign-in must carry non-ASCII text intact through
// URL escaping and character reversal.
const std::string kPassword = "s3cret Пароль";
// The LM that the full-list queries here send; with it a query returns every live row, which the
// count checks below rely on.
const std::string kAllTime = Enc("30.12.1899 00:00:00");

class ProtocolTest : public ::testing::Test {
protected:
    // Builds the signed-in clinic with one staff member, one recorder, one patient, one open
    // investigation and one synthesized recording. It then builds a second clinic with its own
    // patient and record, whose IDs the tests use to check that the first clinic's session can't
    // reach them.
    void SetUp() override {
        ClinicStore& st = fServer.Store();
        ClinicRow c;
        c.Title = "Клиника «Тест» & Co";
        c.City = "Tver";
        fClinic = st.CreateClinic(c);
        fClinicGuid = st.FirstClinicGuid();
        st.CreateAccount(kLogin, kPassword, fClinic);
        StaffRow doc;
        doc.LastName = "Петрова";
        doc.FirstName = "Ольга";
        fDoc = st.AddStaff(fClinic, doc);
        fReg = st.AddRecorder(fClinic, "CV-01-02", 123, true);
        PatientFields p;
        p.LastName = "Сидоров";
        p.FirstName = "Иван";
        fPat = st.AddPatient(fClinic, p);
        fInv = st.AddInvestigation(fClinic, fPat, fReg, fDoc, fServer.Clock.Now->load() - 1, 0);
        NewRecord r;
        r.InvId = fInv;
        r.Entry = kEntryFinger;
        r.Duration = 30;
        SynthSpec spec;
        spec.Channels = 1;
        spec.Seconds = 30;
        spec.Seed = 7;
        // RecSize comes from the same spec the record's source uses, so the size a list announces
        // equals the bytes a download streams, as DownloadStreamsTheRecording checks.
        r.RecSize = RecordingStore::SynthesizedSize(spec);
        r.Source.Synth = spec;
        fRec = st.AddRecord(fClinic, r);

        // A second clinic whose objects the first must never reach.
        ClinicRow other;
        other.Title = "Other";
        int64_t otherClinic = st.CreateClinic(other);
        st.CreateAccount("other", "pw", otherClinic);
        // The false argument makes "locked" an account that exists but is refused at TestAuth, as
        // the disabled-account case in SignInRefusals expects.
        st.CreateAccount("locked", "pw", otherClinic, false);
        std::string oReg = st.AddRecorder(otherClinic, "CV-01-02", 999, true);
        PatientFields op;
        op.LastName = "Foreign";
        fOtherPat = st.AddPatient(otherClinic, op);
        NewRecord orec;
        orec.InvId = st.AddInvestigation(otherClinic, fOtherPat, oReg, "", 1, 0);
        orec.Source.Synth = spec;
        fOtherRec = st.AddRecord(otherClinic, orec);

        // The clock moves five seconds past the fixture's rows before the server starts and the
        // session signs in.
        fServer.Clock.AdvanceSeconds(5);
        fServer.Start();
        fServer.SignInOk(kLogin, kPassword);
    }

    // The LastUpdate of a list reply, checked to be a time the client parses.
    std::string LastUpdateOf(TxmlTEG* aList) {
        // On a null list the failure is recorded and an empty string is returned, so the caller
        // goes on without dereferencing null.
        EXPECT_NE(aList, nullptr);
        if (!aList) return {};
        std::string lu = aList->ParamByName("LastUpdate");
        // The text must parse with ParseDateTimeDMY, because tests send it back as the next LM.
        EXPECT_TRUE(ParseDateTimeDMY(lu).has_value()) << lu;
        return lu;
    }

    ServerHarness fServer;
    // fInv and fRec are numeric IDs, matched through std::to_string against reply IDs, while
    // clinic, staff, recorder and patient IDs are strings.
    int64_t fClinic = 0, fInv = 0, fRec = 0, fOtherRec = 0;
    std::string fClinicGuid, fDoc, fReg, fPat, fOtherPat;
};

// ParamByNameEx with the default "x" tells an empty info apart from a missing one, so both checks
// need the attribute present and empty.
TEST_F(ProtocolTest, SignInRepliesAsTheClientReadsThem) {
    Reply r = fServer.SignIn(kLogin, kPassword);
    TxmlTEG* acc = r.Top("Account");
    ASSERT_NE(acc, nullptr) << r.Body;
    EXPECT_EQ(acc->ParamByNameEx("info", "x"), "");
    TxmlTEG* test = acc->SubTEGs().SearchByName("TestAuth");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->ParamByNameEx("info", "x"), "");
    EXPECT_EQ(test->ParamByName("cGUID"), fClinicGuid);
    std::string pid = test->ParamByName("PID");
    EXPECT_GE(pid.size(), 32u); // at least 128 random bits
    EXPECT_NE(pid, fServer.PID); // every sign-in gets a session of its own
    TxmlTEG* cv = acc->SubTEGs().SearchByName("CVClient");
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->ParamByName("AvailableVersion"), "0.0.0.0");
    // The reply must begin at offset 0 with exactly this declaration, mixed quotes and CRLF
    // included.
    EXPECT_EQ(r.Body.find("<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n"), 0u);
}

TEST_F(ProtocolTest, SignInRefusals) {
    struct Case {
        const char* What;
        std::string Login, Pwd; // pwd as sent on the wire (already reversed)
        bool AccountInfo;       // refused at "Account" (wrong login/password)
    };
    // Passwords travel reversed, so sending kPassword unreversed must fail like a wrong one, and
    // the quoted login must be handled as an unknown name.
    const Case cases[] = {
        {"wrong password", kLogin, Reversed("nope"), true},
        {"password not reversed", kLogin, kPassword, true},
        {"unknown login", "nobody", Reversed(kPassword), true},
        {"SQL in login", "doc' OR '1'='1", Reversed(kPassword), true},
        {"empty login", "", "", true},
        {"disabled account", "locked", Reversed("pw"), false},
    };
    for (const Case& c : cases) {
        Reply r = fServer.Get("/cv?act=g_auth&Login=" + Enc(c.Login) + "&pwd=" + Enc(c.Pwd));
        TxmlTEG* acc = r.Top("Account");
        ASSERT_NE(acc, nullptr) << c.What;
        TxmlTEG* test = acc->SubTEGs().SearchByName("TestAuth");
        // Wrong credentials are refused on Account with kInfoWrongLogin and yield no PID. A
        // disabled account passes Account with an empty info, but TestAuth carries a message and
        // no PID.
        if (c.AccountInfo) {
            EXPECT_EQ(acc->ParamByName("info"), kInfoWrongLogin) << c.What;
            EXPECT_TRUE(test == nullptr || test->ParamByName("PID").empty()) << c.What;
        } else {
            EXPECT_EQ(acc->ParamByName("info"), "") << c.What;
            ASSERT_NE(test, nullptr) << c.What;
            EXPECT_FALSE(test->ParamByName("info").empty()) << c.What;
            EXPECT_TRUE(test->ParamByName("PID").empty()) << c.What;
        }
    }
}

TEST_F(ProtocolTest, UnknownOrExpiredPidIsReportedExactly) {
    // The valid PID with an extra "0" checks that a longer text starting with a real PID is
    // refused.
    const std::string stale[] = {"", "0123456789ABCDEF0123456789ABCDEF", fServer.PID + "0", "' OR 1=1 --"};
    for (const std::string& pid : stale) {
        Reply r = fServer.Get("/cv?act=gq_pat&PID=" + Enc(pid) + "&LM=" + kAllTime);
        // Every stale PID gets exactly this info and no Pats list.
        EXPECT_EQ(r.AuthInfo(), "error 2: PID is wrong") << pid;
        EXPECT_EQ(r.InAuth("Pats"), nullptr);
    }
    // Downloads answer without a body: it would become the client's file.
    Reply d = fServer.Get("/cv?act=gq_download&PID=nope&[RecID]=" + std::to_string(fRec));
    // A bad PID gives 403, while a valid PID with a missing record gives 404.
    EXPECT_EQ(d.Status, 403);
    EXPECT_TRUE(d.Body.empty());

    // Idle past the limit (30 minutes by default): the PID is gone.
    auto start = SessionTable::Clock::now();
    // The offset lives in a shared atomic that the clock lambda captures, so the test can move
    // time after the clock is installed.
    auto offset = std::make_shared<std::atomic<int>>(0);
    fServer.App().Sessions().SetClockForTesting([start, offset] { return start + std::chrono::seconds(offset->load()); });
    // A fresh sign-in after the swap, so the session used below is created under the test clock.
    fServer.SignInOk(kLogin, kPassword);
    *offset = 1700;
    EXPECT_EQ(fServer.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), ""); // use restarts the idle time
    *offset = 3400;
    EXPECT_EQ(fServer.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "");
    *offset = 5300;
    // The gaps 0 to 1700 and 1700 to 3400 stay under 1800 seconds, and each use resets idleness.
    // The gap 3400 to 5300 is 1900 seconds, past the limit, so the PID is refused.
    EXPECT_EQ(fServer.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "error 2: PID is wrong");
}

TEST_F(ProtocolTest, FullReplyCarriesTheClinicInReadingOrder) {
    // gq_client returns the whole clinic in one reply.
    Reply r = fServer.Cmd("gq_client", "&LM=" + kAllTime);
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.AuthInfo(), "");
    TxmlTEG* client = r.InAuth("Client");
    ASSERT_NE(client, nullptr) << r.Body;
    EXPECT_EQ(client->ParamByName("Title"), "Клиника «Тест» & Co");
    EXPECT_EQ(client->ParamByName("ID"), fClinicGuid);
    LastUpdateOf(client);
    std::vector<std::string> order;
    for (const auto& t : client->SubTEGs()) order.push_back(t->Name());
    EXPECT_EQ(order, (std::vector<std::string>{"Regs", "Staff", "Pats", "Invs", "Recs"}));

    // ById maps each item's ID to the item, so sizes count distinct rows.
    auto pats = ById(client->SubTEGs().SearchByName("Pats"));
    ASSERT_EQ(pats.size(), 1u); // the other clinic's patient never shows
    EXPECT_EQ(pats[fPat]->ParamByName("LastName"), "Сидоров");
    auto invs = ById(client->SubTEGs().SearchByName("Invs"));
    ASSERT_EQ(invs.size(), 1u);
    auto inv = invs[std::to_string(fInv)];
    EXPECT_EQ(inv->ParamByName("pGUID"), fPat);
    EXPECT_EQ(inv->ParamByName("rGUID"), fReg);
    EXPECT_EQ(inv->ParamByName("dGUID"), fDoc);
    EXPECT_EQ(inv->IntParamByName("State"), kInvOpen);
    auto recs = ById(client->SubTEGs().SearchByName("Recs"));
    ASSERT_EQ(recs.size(), 1u);
    auto rec = recs[std::to_string(fRec)];
    EXPECT_EQ(rec->IntParamByName("InvID"), fInv);
    EXPECT_EQ(rec->IntParamByName("Entry"), kEntryFinger);
    EXPECT_GT(rec->IntParamByName("RecSize"), 32);
    // The client keeps these itself; a reply must not overwrite them.
    for (const char* kept : {"New", "Diagnosis", "RR", "QR", "PQ", "QT", "LST", "DST"})
        EXPECT_EQ(rec->ParamByNameEx(kept, "absent"), "absent") << kept;
}

// A full list's LastUpdate becomes the next LM. A query with nothing changed returns an empty list
// but a strictly later LastUpdate. The harness clock advances between steps so that each change
// carries a later time.
TEST_F(ProtocolTest, IncrementalRepliesCarryOnlyWhatChanged) {
    Reply full = fServer.Cmd("gq_pat", "&LM=" + kAllTime);
    std::string lm = LastUpdateOf(full.InAuth("Pats"));
    ASSERT_EQ(ById(full.InAuth("Pats")).size(), 1u);

    fServer.Clock.AdvanceSeconds(3);
    Reply none = fServer.Cmd("gq_pat", "&LM=" + Enc(lm));
    EXPECT_EQ(ById(none.InAuth("Pats")).size(), 0u);
    std::string lm2 = LastUpdateOf(none.InAuth("Pats"));
    EXPECT_GT(*ParseDateTimeDMY(lm2), *ParseDateTimeDMY(lm));

    fServer.Clock.AdvanceSeconds(2);
    // gi_pat accepts Sex=1 with the optional fields left empty.
    ASSERT_EQ(fServer.Cmd("gi_pat", "&Firstname=Anna&Lastname=New&Middlename=&Sex=1&Telephone=&Comment=&Email=")
                  .AuthInfo(),
              "");
    auto changed = ById(fServer.Cmd("gq_pat", "&LM=" + Enc(lm2)).InAuth("Pats"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->second->ParamByName("LastName"), "New");
    EXPECT_EQ(changed.begin()->second->IntParamByName("Sex"), 1);

    // The client may send its own time separator.
    std::string dotted = lm2;
    // Index 10 is the space after the ten-character date "dd.mm.yyyy", so only the time's colons
    // become dots. The query must still find the same one change.
    std::replace(dotted.begin() + 10, dotted.end(), ':', '.');
    EXPECT_EQ(ById(fServer.Cmd("gq_pat", "&LM=" + Enc(dotted)).InAuth("Pats")).size(), 1u);

    // A deleted patient comes as Status 1 to a client that had it, and not
    // at all in a full reply.
    fServer.Clock.AdvanceSeconds(2);
    ASSERT_EQ(fServer.Cmd("gd_pat", "&pGUID=" + fPat).AuthInfo(), "");
    auto del = ById(fServer.Cmd("gq_pat", "&LM=" + Enc(lm2)).InAuth("Pats"));
    ASSERT_EQ(del.count(fPat), 1u);
    EXPECT_EQ(del[fPat]->IntParamByName("Status"), kStatusDeleted);
    EXPECT_EQ(ById(fServer.Cmd("gq_pat", "&LM=" + kAllTime).InAuth("Pats")).count(fPat), 0u);
}

// Follows a recorder through registration, pending, confirmation, wearing, removal and deletion,
// checking at each step the investigation it opens or closes.
TEST_F(ProtocolTest, RecorderCommandsAndInvestigations) {
    auto regs = [&] { return ById(fServer.Cmd("gq_reg", "&LM=" + kAllTime).InAuth("Regs")); };
    auto invs = [&] { return ById(fServer.Cmd("gq_inv", "&LM=" + kAllTime).InAuth("Invs")); };

    // A new recorder waits for the operator.
    EXPECT_EQ(fServer.Cmd("gi_regown", "&Model=CV-01-02&RegNo=000004711").AuthInfo(), "");
    std::string newReg;
    for (auto& [id, t] : regs())
        if (t->IntParamByName("RegNo") == 4711) newReg = id;
    ASSERT_FALSE(newReg.empty());
    EXPECT_EQ(regs()[newReg]->IntParamByName("Status"), kStatusPending);
    EXPECT_EQ(regs()[newReg]->ParamByName("Model"), "CV-01-02");
    // Registered twice: refused.
    EXPECT_NE(fServer.Cmd("gi_regown", "&Model=CV-01-02&RegNo=4711").AuthInfo(), "");
    // A model that would name a folder outside the client's data: refused.
    EXPECT_NE(fServer.Cmd("gi_regown", "&Model=" + Enc("..\\..\\x") + "&RegNo=1").AuthInfo(), "");

    PatientFields p;
    p.LastName = "Second";
    std::string pat2 = fServer.Store().AddPatient(fClinic, p);
    const std::string put = "&pGUID=" + pat2 + "&rGUID=" + newReg + "&dGUID=" + fDoc;
    EXPECT_NE(fServer.Cmd("gu_reg", put).AuthInfo(), ""); // pending: not yet
    // ConfirmPendingRecorders returns how many recorders it confirmed, here exactly the one just
    // registered.
    EXPECT_EQ(fServer.Store().ConfirmPendingRecorders(), 1);
    EXPECT_EQ(regs()[newReg]->IntParamByName("Status"), kStatusNormal);

    fServer.Clock.AdvanceSeconds(2);
    // With the recorder confirmed, the same gu_reg now opens an investigation for pat2 with that
    // recorder and doctor.
    EXPECT_EQ(fServer.Cmd("gu_reg", put).AuthInfo(), "");
    std::shared_ptr<Item> opened;
    // The new investigation is found among all investigations by its patient GUID.
    for (auto& [id, t] : invs())
        if (t->ParamByName("pGUID") == pat2) opened = t;
    ASSERT_NE(opened, nullptr);
    const std::string invId = opened->ParamByName("ID");
    EXPECT_EQ(invs()[invId]->IntParamByName("State"), kInvOpen);
    EXPECT_EQ(invs()[invId]->ParamByName("rGUID"), newReg);
    EXPECT_EQ(invs()[invId]->ParamByName("dGUID"), fDoc);
    EXPECT_TRUE(ParseDateTimeDMY(invs()[invId]->ParamByName("InvOpenDate")).has_value());
    // One recorder on one patient at a time, one open investigation per patient.
    EXPECT_NE(fServer.Cmd("gu_reg", "&pGUID=" + fPat + "&rGUID=" + newReg + "&dGUID=" + fDoc).AuthInfo(), "");
    EXPECT_NE(fServer.Cmd("gu_reg", "&pGUID=" + pat2 + "&rGUID=" + fReg + "&dGUID=" + fDoc).AuthInfo(), "");
    // Another clinic's patient is not reachable.
    EXPECT_NE(fServer.Cmd("gu_reg", "&pGUID=" + fOtherPat + "&rGUID=" + newReg + "&dGUID=" + fDoc).AuthInfo(), "");

    // gu_dis takes the recorder off pat2 and closes the investigation with a close date. A second
    // call finds nothing worn and is refused.
    EXPECT_EQ(fServer.Cmd("gu_dis", "&dGUID=" + fDoc + "&pGUID=" + pat2).AuthInfo(), "");
    EXPECT_EQ(invs()[invId]->IntParamByName("State"), kInvClosed);
    EXPECT_TRUE(ParseDateTimeDMY(invs()[invId]->ParamByName("InvCloseDate")).has_value());
    EXPECT_NE(fServer.Cmd("gu_dis", "&dGUID=" + fDoc + "&pGUID=" + pat2).AuthInfo(), ""); // nothing worn

    // Deleting a worn recorder closes its investigation first.
    std::string lm = LastUpdateOf(fServer.Cmd("gq_reg", "&LM=" + kAllTime).InAuth("Regs"));
    fServer.Clock.AdvanceSeconds(2);
    EXPECT_EQ(fServer.Cmd("gd_reg", "&rGUID=" + fReg).AuthInfo(), "");
    auto changed = ById(fServer.Cmd("gq_reg", "&LM=" + Enc(lm)).InAuth("Regs"));
    ASSERT_EQ(changed.count(fReg), 1u);
    EXPECT_EQ(changed[fReg]->IntParamByName("Status"), kStatusDeleted);
    // The fixture's investigation, opened with fReg, is closed by the delete.
    EXPECT_EQ(invs()[std::to_string(fInv)]->IntParamByName("State"), kInvClosed);
}

TEST_F(ProtocolTest, PatientEditAndRecordDeletion) {
    const std::string edit = "&pGUID=" + fPat + "&Firstname=" + Enc("Иван") + "&Lastname=" + Enc("Сидоров-Петров") +
                             "&Middlename=" + Enc("Ильич") + "&Sex=0&Telephone=" + Enc("+7 900 000-00-00") +
                             "&Comment=&BirthDate=" + Enc("05.06.1950") + "&Weight=81.6&Height=177&Email=a%40b.c";
    EXPECT_EQ(fServer.Cmd("gu_pat", edit).AuthInfo(), "");
    auto pat = ById(fServer.Cmd("gq_pat", "&LM=" + kAllTime).InAuth("Pats"))[fPat];
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->ParamByName("LastName"), "Сидоров-Петров");
    EXPECT_EQ(pat->ParamByName("MiddleName"), "Ильич");
    EXPECT_EQ(pat->ParamByName("Telephone"), "+7 900 000-00-00");
    EXPECT_EQ(pat->ParamByName("BirthDate"), "05.06.1950");
    EXPECT_EQ(pat->IntParamByName("Weight"), 82);
    EXPECT_EQ(pat->IntParamByName("Height"), 177);
    EXPECT_EQ(pat->ParamByName("Email"), "a@b.c");

    // Bad values are refused and change nothing.
    for (const std::string bad : {"&Sex=2", "&BirthDate=31.02.2000", "&Weight=-5", "&Weight=heavy"}) {
        // Any one bad field makes the whole command fail.
        EXPECT_NE(fServer.Cmd("gu_pat", "&pGUID=" + fPat + bad).AuthInfo(), "") << bad;
    }
    // Another clinic's patient is refused even with a valid field.
    EXPECT_NE(fServer.Cmd("gu_pat", "&pGUID=" + fOtherPat + "&Lastname=X").AuthInfo(), "");

    // A deleted record stays in the incremental list with kStatusDeleted, and a later download of
    // it gives 404. Another clinic's record can't be deleted.
    EXPECT_EQ(fServer.Cmd("gd_rec", "&ID=" + std::to_string(fRec)).AuthInfo(), "");
    auto rec = ById(fServer.Cmd("gq_rec", "&LM=" + Enc("01.03.2026 00:00:00")).InAuth("Recs"))[std::to_string(fRec)];
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->IntParamByName("Status"), kStatusDeleted);
    EXPECT_NE(fServer.Cmd("gd_rec", "&ID=" + std::to_string(fOtherRec)).AuthInfo(), "");
    EXPECT_EQ(fServer.Get("/cv?act=gq_download&PID=" + fServer.PID + "&[RecID]=" + std::to_string(fRec)).Status, 404);
}

TEST_F(ProtocolTest, DownloadStreamsTheRecording) {
    // This request escapes the brackets of [RecID] and the next one sends them raw; both must
    // yield the same bytes.
    const std::string target = "/cv?act=gq_download&PID=" + fServer.PID + "&" + Enc("[RecID]") + "=" + std::to_string(fRec);
    Reply first = fServer.Get(target);
    ASSERT_EQ(first.Status, 200);
    ASSERT_GT(first.Body.size(), 32u);
    EXPECT_EQ(first.Body.substr(0, 2), "CV");
    // The same bytes every time, and the size the record announces.
    EXPECT_EQ(fServer.Get("/cv?act=gq_download&PID=" + fServer.PID + "&[RecID]=" + std::to_string(fRec)).Body,
              first.Body);
    auto rec = ById(fServer.Cmd("gq_rec", "&LM=" + kAllTime).InAuth("Recs"))[std::to_string(fRec)];
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(rec->IntParamByName("RecSize")), first.Body.size());

    // Another clinic's record, an unknown ID, relative paths, an escaped NUL, a negative number,
    // an SQL fragment, a file name and an empty ID must each get 404 with no body.
    const std::string hostileIds[] = {std::to_string(fOtherRec), "999999", "../server.sqlite", "..%2F..%2Fetc%2Fpasswd",
                                      "1%00", "-1", "1 OR 1=1", "rec-1.cvd", ""};
    for (const std::string& id : hostileIds) {
        Reply r = fServer.Get("/cv?act=gq_download&PID=" + fServer.PID + "&[RecID]=" + id);
        EXPECT_EQ(r.Status, 404) << id;
        EXPECT_TRUE(r.Body.empty()) << id;
    }
}

TEST_F(ProtocolTest, HostileParametersNeverHurtTheService) {
    // Quotes, "&" and "=" inside values, markup and apostrophes round-trip.
    const std::string nasty = "O'Brien \"The <Heart>\" & Sons = 1; DROP TABLE patient; --";
    // " padded " keeps its spaces: the values are stored untrimmed.
    EXPECT_EQ(fServer.Cmd("gi_pat", "&Firstname=" + Enc(nasty) + "&Lastname=" + Enc(" padded ") + "&Sex=0").AuthInfo(),
              "");
    bool found = false;
    for (auto& [id, t] : ById(fServer.Cmd("gq_pat", "&LM=" + kAllTime).InAuth("Pats"))) {
        if (t->ParamByName("FirstName") == nasty) {
            found = true;
            EXPECT_EQ(t->ParamByName("LastName"), " padded ");
        }
    }
    EXPECT_TRUE(found);

    struct Case {
        const char* What;
        std::string Target;
        int Status;
    };
    const std::string pid = "&PID=" + fServer.PID;
    // Only the over-long request line is refused at the HTTP level, with 414. The other cases get
    // 200, and any refusal rides in the reply's info.
    const Case cases[] = {
        {"very long value", "/cv?act=gi_pat" + pid + "&Lastname=" + std::string(5000, 'x'), 200},
        {"over-long request line", "/cv?act=gq_pat" + pid + "&LM=" + std::string(20000, '1'), 414},
        {"broken escape", "/cv?act=gq_pat" + pid + "&LM=%G1", 200},
        {"truncated escape", "/cv?act=gq_pat" + pid + "&LM=%4", 200},
        {"too many parameters", "/cv?act=gq_pat" + pid + [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "&p" + std::to_string(i) + "=1";
             return s;
         }(), 200},
        {"unknown command", "/cv?act=gx_drop" + pid, 200},
        {"no command", "/cv", 200},
        {"control characters", "/cv?act=gi_pat" + pid + "&Lastname=a%00b%0D%0Ac&Sex=0", 200},
        {"not UTF-8", "/cv?act=gi_pat" + pid + "&Lastname=%C8%E2%E0%ED&Sex=0", 200},
    };
    for (const Case& c : cases) {
        Reply r = fServer.Get(c.Target);
        EXPECT_EQ(r.Status, c.Status) << c.What;
        // The service answers the next request as before.
        EXPECT_EQ(fServer.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "") << "after " << c.What;
    }
    // cases[0] is sent again, and its info must begin with "error 3": rfind at position 0 tests
    // for that prefix.
    EXPECT_EQ(fServer.Get(cases[0].Target).AuthInfo().rfind("error 3", 0), 0u);
    // cases[5] is the unknown command.
    EXPECT_EQ(fServer.Get(cases[5].Target).AuthInfo(), kInfoUnknownCommand);

    // Control characters became spaces; Windows-1251 bytes became their letters.
    auto pats = ById(fServer.Cmd("gq_pat", "&LM=" + kAllTime).InAuth("Pats"));
    std::set<std::string> lastNames;
    for (auto& [id, t] : pats) lastNames.insert(t->ParamByName("LastName"));
    // "a%00b%0D%0Ac" gives a, a space for NUL, b, a space each for CR and LF, then c, so "a b  c"
    // with two spaces.
    EXPECT_EQ(lastNames.count("a b  c"), 1u);
    EXPECT_EQ(lastNames.count("Иван"), 1u);

    // Other paths do not exist.
    for (const char* path : {"/", "/cv/../etc/passwd", "/update/x", "/cv.php"})
        EXPECT_EQ(fServer.Get(path).Status, 404) << path;
}

// Eight threads each add ten patients over their own connection and, after each add, fetch the
// whole clinic, which must already hold that name. Failures go into an atomic because the threads
// bump it at the same time.
TEST_F(ProtocolTest, ParallelClientsLoseNoChange) {
    constexpr int kThreads = 8, kEach = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client cli("127.0.0.1", fServer.Port());
            for (int i = 0; i < kEach; ++i) {
                std::string name = "P" + std::to_string(t) + "-" + std::to_string(i);
                auto add = cli.Get(("/cv?act=gi_pat&PID=" + fServer.PID + "&Lastname=" + name + "&Sex=0").c_str());
                auto list = cli.Get(("/cv?act=gq_client&PID=" + fServer.PID + "&LM=" + kAllTime).c_str());
                if (!add || add->status != 200 || add->body.find("info=\"\"") == std::string::npos) ++failures;
                if (!list || list->status != 200 || list->body.find(name) == std::string::npos) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // The fixture's one patient plus 8 × 10 added makes 81.
    EXPECT_EQ(ById(fServer.Cmd("gq_pat", "&LM=" + kAllTime).InAuth("Pats")).size(), 1u + kThreads * kEach);
}

TEST(DevserverUpdate, OfferAndFileAreServed) {
    ServerOptions o;
    // probe is declared before server, so as a local it is destroyed after server.
    ServerHarness probe; // only for a temporary folder
    std::filesystem::path file = probe.Dir() / "CorvenaSetup-1.2.3.4.exe";
    WriteFileAtomic(file, std::string("MZ installer bytes"));
    o.UpdateFile = file;
    o.UpdateVersion = "1.2.3.4";
    // With both UpdateFile and UpdateVersion set, sign-in offers that version and a path made of
    // "/update/" plus the file's name.
    ServerHarness server(o);
    server.Store().CreateAccount("u", "p", server.Store().CreateClinic(ClinicRow{}));
    server.Start();
    Reply auth = server.SignIn("u", "p");
    TxmlTEG* cv = auth.Top("Account")->SubTEGs().SearchByName("CVClient");
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->ParamByName("AvailableVersion"), "1.2.3.4");
    EXPECT_EQ(cv->ParamByName("UpdatePath"), "/update/CorvenaSetup-1.2.3.4.exe");
    // gq_check_update is sent without a PID and still answers with the offer.
    Reply check = server.Get("/cv?act=gq_check_update");
    ASSERT_NE(check.InAuth("CVClient"), nullptr);
    EXPECT_EQ(check.InAuth("CVClient")->ParamByName("UpdatePath"), "/update/CorvenaSetup-1.2.3.4.exe");
    EXPECT_EQ(server.Get("/update/CorvenaSetup-1.2.3.4.exe").Body, "MZ installer bytes");
    // Only the exact file name is served. A near name or an escaped step up a folder gives 404.
    EXPECT_EQ(server.Get("/update/CorvenaSetup-1.2.3.4Xexe").Status, 404);
    EXPECT_EQ(server.Get("/update/..%2Fserver.sqlite").Status, 404);
}

} // namespace
