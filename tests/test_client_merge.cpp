/*
 * Covers how server replies are merged into a clinic (TClientObject) through MergeClientReply.
 * This includes matching objects by ID, updating only the attributes sent, deleting on Status 1,
 * linking records to investigations, patients and recorders, and dropping closed investigations
 * that have no records. Other tests write the clinic with SaveToXML, turn it into database bytes
 * and read it back, checking attribute order and stored types along the way. The rest covers
 * failures on non-numeric values, list rows for display, object lifetimes after removal, and list
 * indexing. The fixture merges kReply before every test, so each test starts from the same clinic.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ClientReply.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"
#include "util/DateTime.h"
#include "util/cvError.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {

// A "gq_client" reply as the service sends it: every value is text.
const char* const kReply = R"(<?xml version="1.0" encoding='WINDOWS-1251'?>
<Auth>
   <Client ID="C0FFEE" Title="City clinic" City="Tver" Zip="170000" LastUpdate="05.02.2024 10:30:00">
      <Regs LastUpdate="05.02.2024 10:30:00">
         <Reg ID="AA01" Model="CV-01-02" RegNo="12345" Status="0" State="1" CreateDate="01.01.2024" />
         <Reg ID="AA02" Model="CV-01-02" RegNo="999999999" Status="2" State="0" CreateDate="02.01.2024" />
      </Regs>
      <Staff LastUpdate="05.02.2024 10:30:00">
         <Doc ID="D0C1" FirstName="Anna" LastName="Smirnova" Sex="1" BirthDate="03.04.1980" />
      </Staff>
      <Pats LastUpdate="05.02.2024 10:30:00">
         <Pat ID="BB01" FirstName="Ivan" LastName="Petrov" MiddleName="Ilyich" Sex="0" Weight="80" Height="181" BirthDate="02.03.1970" />
         <Pat ID="BB02" FirstName="Olga" LastName="Orlova" MiddleName="" Sex="1" />
      </Pats>
      <Invs LastUpdate="05.02.2024 10:30:00">
         <Inv ID="10" pGUID="BB01" dGUID="D0C1" rGUID="AA01" State="1" InvOpenDate="01.02.2024 08:00:00" />
         <Inv ID="11" pGUID="BB02" dGUID="D0C1" rGUID="AA02" State="2" />
      </Invs>
      <Recs LastUpdate="05.02.2024 10:30:00">
         <Rec ID="R1" InvID="10" RecNo="255" New="1" RecSize="20480" Duration="300" Entry="1" Registration="01.02.2024 09:00:00" Reception="01.02.2024 09:05:00" RR="1000" QR="96" PQ="160" QT="380" LST="-15" DST="4" Diagnosis="Sinus rhythm" />
         <Rec ID="R2" InvID="10" RecNo="4294967295" New="0" Entry="0" />
         <Rec ID="R3" InvID="99" RecNo="1" />
      </Recs>
   </Client>
</Auth>
)";

// Returns the parsed document on the heap. The tests never check the load itself;
// MergeClientReply's result shows whether a Client element was found.
std::unique_ptr<TXmlObject> Parse(const std::string& aText) {
    auto doc = std::make_unique<TXmlObject>();
    doc->LoadFromText(aText);
    return doc;
}

// ASSERT_TRUE inside a void helper ends only this helper on failure, not the calling test. The
// test still gets marked as failed.
void Merge(TClientObject& aClient, const std::string& aReply) {
    auto doc = Parse(aReply);
    ASSERT_TRUE(MergeClientReply(aClient, *doc));
}

// A reply carrying only some elements of one clinic.
std::string Reply(const std::string& aInner) { return "<Auth><Client ID=\"C0FFEE\">" + aInner + "</Client></Auth>"; }

// Writes the clinic as the database does and reads it into a new clinic.
std::unique_ptr<TClientObject> ThroughDatabase(TClientObject& aClient, std::vector<uint8_t>* aBytes = nullptr) {
    // Nests the clinic under Clients/Client, as the database does, and turns the document into
    // bytes. It then loads those bytes into a second document and reads the first child of its
    // root into a new clinic with the same ID. When aBytes is given, it receives a copy of the
    // bytes.
    TXmlObject db;
    TxmlTEG* e = db.TEGs().AddTEG("Clients")->SubTEGs().AddTEG("Client");
    aClient.SaveToXML(*e);
    std::vector<uint8_t> bytes = db.SaveToBytes();
    if (aBytes) *aBytes = bytes;
    TXmlObject back;
    back.LoadFromBytes(bytes);
    auto c = std::make_unique<TClientObject>(aClient.ID());
    c->LoadFromXML(*back.RootTEG()->SubTEGs()[0]);
    return c;
}

class ClientMerge : public ::testing::Test {
protected:
    // Runs before each test, so every test starts from the full kReply clinic: two recorders, one
    // doctor, two patients, one surviving investigation and three records.
    void SetUp() override { Merge(cl, kReply); }
    TClientObject cl{"C0FFEE"};
};

} // namespace

// Worked values: RegNo 12345 is padded to "000012345". RecNo 255 becomes "000000FF", and
// 4294967295 becomes "FFFFFFFF". Reg Status 2 reads as kStatusPendingRegistration, and Sex 1 reads
// as Female.
TEST_F(ClientMerge, ReadsEveryKindOfObjectFromATextReply) {
    EXPECT_EQ(cl.Title(), "City clinic");
    EXPECT_EQ(cl.City(), "Tver");
    EXPECT_EQ(cl.LastUpdate(), EncodeDateTime({2024, 2, 5, 10, 30, 0, 0}));
    EXPECT_EQ(cl.Regs().LastUpdate(), cl.LastUpdate());
    ASSERT_EQ(cl.Regs().Count(), 2);
    EXPECT_EQ(cl.Regs()[0]->RegNo(), "000012345");
    EXPECT_EQ(cl.Regs()[1]->RegNo(), "999999999");
    EXPECT_EQ(cl.Regs()[1]->Status(), kStatusPendingRegistration);
    ASSERT_EQ(cl.Staff().Count(), 1);
    EXPECT_EQ(cl.Staff()[0]->Sex(), TSex::Female);
    EXPECT_EQ(cl.Staff()[0]->BirthDate(), EncodeDate(1980, 4, 3));
    ASSERT_EQ(cl.Patients().Count(), 2);
    EXPECT_EQ(cl.Patients()[0]->Height(), 181);

    // The closed investigation without records was dropped after the merge.
    ASSERT_EQ(cl.Invs().Count(), 1);
    TInvObject* inv = cl.Invs()[0];
    EXPECT_EQ(inv->rGUID(), "AA01");
    EXPECT_EQ(inv->InvOpenDate(), EncodeDateTime({2024, 2, 1, 8, 0, 0, 0}));

    // R3 points at investigation 99, which the reply never defines, yet it is still counted among
    // the three records.
    ASSERT_EQ(cl.Recs().Count(), 3);
    TRecObject* r1 = cl.Recs()[0];
    EXPECT_EQ(r1->RecNo(), "000000FF");
    EXPECT_EQ(cl.Recs()[1]->RecNo(), "FFFFFFFF");
    EXPECT_EQ(r1->InvID(), "10");
    EXPECT_EQ(r1->Duration(), 300);
    EXPECT_EQ(r1->LST(), -15);
    // R1 has no recorder or patient attributes of its own. Both come from investigation 10, whose
    // rGUID is AA01 and pGUID is BB01.
    EXPECT_EQ(r1->Reg(), cl.Regs()[0]);
    EXPECT_EQ(r1->pGUID(), "BB01");
    // A new record without "New" starts unread; one without values has them unknown.
    EXPECT_EQ(cl.Recs()[2]->New(), 1);
    EXPECT_EQ(cl.Recs()[2]->RR(), kUnknownInterval);
    EXPECT_EQ(cl.Recs()[2]->LST(), kUnknownSTLevel);
}

// Counts from kReply: Ivan has investigation 10 and its records R1 and R2. Only R1 has New=1, so
// the investigation's NewRecCount is 1. RecSize is 20480, because R2 has no size. The clinic's
// NewRecCount of 2 adds orphan R3, which defaults to unread.
TEST_F(ClientMerge, KeepsCrossLinksAndCounts) {
    TPatientObject* ivan = cl.Patients().Find("BB01");
    TInvObject* inv = cl.Invs().Find("10");
    ASSERT_TRUE(ivan && inv);
    EXPECT_EQ(ivan->InvCount(), 1);
    EXPECT_EQ(ivan->RecCount(), 2);
    EXPECT_EQ(inv->RecCount(), 2);
    EXPECT_EQ(inv->NewRecCount(), 1);
    EXPECT_EQ(inv->RecSize(), 20480);
    // A record whose investigation is unknown is kept but not linked.
    TRecObject* orphan = cl.Recs().Find("R3");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Reg(), nullptr);
    EXPECT_EQ(orphan->pGUID(), "");
    EXPECT_EQ(cl.NewRecCount(), 2);

    // Ivan reaches recorder AA01 through investigation 10, so both index each other as 0. BB02's
    // only investigation, 11, was dropped, and recorder AA02 is left without a patient: both
    // report -1.
    EXPECT_EQ(ivan->RegIndex(), 0);
    EXPECT_EQ(cl.Patients().Find("BB02")->RegIndex(), -1);
    EXPECT_EQ(cl.Regs()[0]->PatientIndex(), 0);
    EXPECT_EQ(cl.Regs()[1]->PatientIndex(), -1);

    // Merging the same reply again adds nothing twice.
    Merge(cl, kReply);
    // The second merge finds every object by its ID and updates it in place. Neither the lists nor
    // the per-patient and per-investigation counts grow.
    EXPECT_EQ(cl.Recs().Count(), 3);
    EXPECT_EQ(ivan->InvCount(), 1);
    EXPECT_EQ(ivan->RecCount(), 2);
    EXPECT_EQ(inv->RecCount(), 2);
}

TEST_F(ClientMerge, UpdatesOnlyTheAttributesAReplyCarries) {
    // Attribute names are matched without regard to case, element names exactly.
    Merge(cl, Reply(R"(<Pats><Pat ID="BB01" firstname="Ivan-Jr" WEIGHT="79" /></Pats>
                        <Recs><Rec ID="R1" New="0" /></Recs>)"));
    TPatientObject* ivan = cl.Patients().Find("BB01");
    EXPECT_EQ(ivan->Firstname(), "Ivan-Jr");
    EXPECT_EQ(ivan->Weight(), 79);
    EXPECT_EQ(ivan->Lastname(), "Petrov");
    EXPECT_EQ(cl.Patients().Count(), 2);
    EXPECT_EQ(cl.Recs().Find("R1")->New(), 0);
    EXPECT_EQ(cl.Recs().Find("R1")->Diagnosis(), "Sinus rhythm");
    EXPECT_EQ(cl.Title(), "City clinic");
}

TEST_F(ClientMerge, DeletesWhatTheServerMarksDeleted) {
    // A deleted record leaves its investigation's and patient's lists.
    Merge(cl, Reply(R"(<Recs><Rec ID="R2" Status="1" /></Recs>)"));
    EXPECT_EQ(cl.Recs().Find("R2"), nullptr);
    EXPECT_EQ(cl.Recs().Count(), 2);
    EXPECT_EQ(cl.Invs().Find("10")->RecCount(), 1);
    EXPECT_EQ(cl.Patients().Find("BB01")->RecCount(), 1);

    // Unknown IDs marked deleted create nothing; elements without ID are skipped.
    Merge(cl, Reply(R"(<Pats><Pat ID="FFFF" Status="1" /><Pat FirstName="NoId" /><Pat ID="" /></Pats>)"));
    EXPECT_EQ(cl.Patients().Count(), 2);

    // A patient is removed; links to it are dropped with it.
    Merge(cl, Reply(R"(<Pats><Pat ID="BB01" Status="1" /></Pats>)"));
    EXPECT_EQ(cl.Patients().Find("BB01"), nullptr);
    // With BB01 gone, BB02 moves from index 1 to index 0.
    EXPECT_EQ(cl.Patients().IndexOf("BB02"), 0);
    EXPECT_EQ(cl.Recs().Find("R1")->pGUID(), "BB01"); // still named by its investigation

    // Investigations ignore "Status": Status="1" does not remove one.
    Merge(cl, Reply(R"(<Invs><Inv ID="10" Status="1" /></Invs>)"));
    EXPECT_NE(cl.Invs().Find("10"), nullptr);
}

TEST_F(ClientMerge, InvestigationsCloseAndLeaveTheirPatient) {
    // Closed but with records: kept. Its records deleted: dropped at the clean-up.
    Merge(cl, Reply(R"(<Invs><Inv ID="10" State="2" /></Invs>)"));
    ASSERT_NE(cl.Invs().Find("10"), nullptr);
    Merge(cl, Reply(R"(<Recs><Rec ID="R1" Status="1" /><Rec ID="R2" Status="1" /></Recs>)"));
    EXPECT_EQ(cl.Invs().Find("10"), nullptr);
    EXPECT_EQ(cl.Patients().Find("BB01")->InvCount(), 0);

    // State 0 takes an investigation out of its patient's list.
    Merge(cl, Reply(R"(<Invs><Inv ID="12" pGUID="BB02" State="1" /></Invs>)"));
    EXPECT_EQ(cl.Patients().Find("BB02")->InvCount(), 1);
    Merge(cl, Reply(R"(<Invs><Inv ID="12" State="0" /></Invs>)"));
    EXPECT_EQ(cl.Patients().Find("BB02")->InvCount(), 0);
}

TEST_F(ClientMerge, SkipsElementsOfOtherClassesInAList) {
    // Only elements named exactly "Pat" are read inside Pats. The Rec element is not taken as a
    // record, Xyz is skipped, and lower-case "pat" is skipped because element names are
    // case-sensitive.
    Merge(cl, Reply(R"(<Pats><Rec ID="R9" InvID="10" /><Xyz ID="1" /><pat ID="CC01" /></Pats>)"));
    EXPECT_EQ(cl.Patients().Count(), 2);
    EXPECT_EQ(cl.Recs().Find("R9"), nullptr);
}

// MergeClientReply returns false both for a reply whose root has no Client element and for a
// document with nothing loaded. Neither touches the clinic.
TEST_F(ClientMerge, AReplyWithoutClientChangesNothing) {
    auto doc = Parse("<Auth Error=\"1\"><Other /></Auth>");
    EXPECT_FALSE(MergeClientReply(cl, *doc));
    EXPECT_EQ(cl.Recs().Count(), 3);
    TXmlObject empty;
    EXPECT_FALSE(MergeClientReply(cl, empty));
}

// Delete hands ownership of the removed object to the caller as a unique_ptr. After Clear, inv
// still counts R1, which was taken out, but not R2, which Clear destroyed. Destroying R1 drops the
// count to 0. The emptied clinic then accepts the full reply again.
TEST_F(ClientMerge, ClearDestroysEverything) {
    // Objects taken out of the lists outlive the clinic's partners safely.
    auto rec = cl.Recs().Delete(cl.Recs().IndexOf("R1"));
    auto inv = cl.Invs().Delete(0);
    cl.Clear();
    EXPECT_EQ(inv->RecCount(), 1);
    rec.reset();
    EXPECT_EQ(inv->RecCount(), 0);
    inv.reset();
    EXPECT_EQ(cl.Recs().Count() + cl.Invs().Count() + cl.Patients().Count() + cl.Regs().Count() + cl.Staff().Count(), 0);
    Merge(cl, kReply);
    EXPECT_EQ(cl.Recs().Count(), 3);
}

TEST_F(ClientMerge, WritesListsInLinkOrderWithStoredTypes) {
    TXmlObject db;
    TxmlTEG* e = db.TEGs().AddTEG("Client");
    cl.SaveToXML(*e);
    // The five lists are written in the order in which their objects refer to one another:
    // recorders and staff first, then patients, investigations and records.
    ASSERT_EQ(e->SubTEGs().Count(), 5);
    const char* order[] = {"Regs", "Staff", "Pats", "Invs", "Recs"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e->SubTEGs()[i]->Name(), order[i]);
    EXPECT_EQ(e->Params()[0]->Name(), "ID");
    EXPECT_EQ(e->Params()[e->Params().Count() - 1]->Name(), "LastUpdate");

    // The record without a known investigation is not written.
    const TxmlTEG* recs = e->SubTEGs()[4];
    // Only R1 and R2 are written, so the first element written is R1.
    ASSERT_EQ(recs->SubTEGs().Count(), 2);
    const TxmlTEG* rec = recs->SubTEGs()[0];
    struct Expect { const char* name; TPXType type; };
    // All 18 record attributes are written in this fixed order, each with its stored type. ID and
    // Diagnosis are text, numeric IDs and sizes are cardinals, flags are bytes, dates are
    // date-times, and the measurements are words.
    const Expect recAttrs[] = {{"ID", pxtNone},          {"InvID", pxtCardinal},   {"RecNo", pxtCardinal},
                               {"Diagnosis", pxtNone},   {"Status", pxtByte},      {"New", pxtByte},
                               {"RecSize", pxtCardinal}, {"Reception", pxtDateTime}, {"RecDate", pxtDateTime},
                               {"Registration", pxtDateTime}, {"Duration", pxtWord}, {"Entry", pxtByte},
                               {"RR", pxtWord}, {"QR", pxtWord}, {"PQ", pxtWord}, {"QT", pxtWord},
                               {"LST", pxtWord}, {"DST", pxtWord}};
    ASSERT_EQ(rec->Params().Count(), 18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(rec->Params()[i]->Name(), recAttrs[i].name);
        EXPECT_EQ(rec->Params()[i]->ParType(), recAttrs[i].type) << recAttrs[i].name;
    }
    const TxmlTEG* reg = e->SubTEGs()[0]->SubTEGs()[0];
    // Recorder ID AA01 is upper-case hex of even length, so it is written as a hex string. RegNo
    // is written as a cardinal whose text reads back unpadded as "12345".
    EXPECT_EQ(reg->Params()[0]->ParType(), pxtHexString);
    EXPECT_EQ(reg->ParamByName("RegNo"), "12345");
    EXPECT_EQ(reg->Params().SearchByName("RegNo")->ParType(), pxtCardinal);
    // The pending recorder (Status 2) is written; the dropped investigation is not.
    EXPECT_EQ(e->SubTEGs()[0]->SubTEGs().Count(), 2);
    EXPECT_EQ(e->SubTEGs()[3]->SubTEGs().Count(), 1);
}

TEST_F(ClientMerge, RoundTripsThroughTheDatabase) {
    TRecObject* r1 = cl.Recs().Find("R1");
    // 70000 is beyond the 65535 a word can hold, so it must still come back intact.
    r1->SetDuration(70000); // beyond a word: stored as a cardinal
    r1->SetLST(kUnknownSTLevel);
    r1->SetDST(-32767);
    auto back = ThroughDatabase(cl);
    EXPECT_EQ(back->Title(), "City clinic");
    EXPECT_EQ(back->LastUpdate(), cl.LastUpdate());
    EXPECT_EQ(back->Recs().LastUpdate(), cl.Recs().LastUpdate());
    // R3 has no known investigation and is not written, so two records come back.
    ASSERT_EQ(back->Recs().Count(), 2);
    TRecObject* b1 = back->Recs().Find("R1");
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->Duration(), 70000);
    EXPECT_EQ(b1->LST(), kUnknownSTLevel);
    EXPECT_EQ(b1->DST(), -32767);
    EXPECT_EQ(b1->RR(), 1000);
    EXPECT_EQ(b1->RecNo(), "000000FF");
    EXPECT_EQ(b1->Registration(), r1->Registration());
    EXPECT_EQ(b1->Diagnosis(), "Sinus rhythm");
    EXPECT_EQ(back->Recs().Find("R2")->RecNo(), "FFFFFFFF");
    EXPECT_EQ(back->Regs().Find("AA02")->RegNo(), "999999999");
    EXPECT_EQ(back->Patients().Find("BB01")->BirthDate(), EncodeDate(1970, 3, 2));
    EXPECT_EQ(back->Patients().Find("BB01")->RecCount(), 2);
    EXPECT_EQ(back->Staff().Find("D0C1")->Lastname(), "Smirnova");
    EXPECT_EQ(back->Invs().Find("10")->dGUID(), "D0C1");

    // A five-minute recording keeps its duration over a restart.
    r1->SetDuration(300);
    EXPECT_EQ(ThroughDatabase(cl)->Recs().Find("R1")->Duration(), 300);
}

TEST(ClientObjects, IdsKeepTheirSpellingThroughTheDatabase) {
    // Hex GUIDs in upper case are stored as bytes; anything else as text, so
    // a lower-case or odd-length ID does not change on the way back.
    TClientObject cl("C1");
    Merge(cl, "<Client ID=\"C1\"><Pats><Pat ID=\"ab12\" /><Pat ID=\"ABC\" /><Pat ID=\"00FF\" /></Pats></Client>");
    auto back = ThroughDatabase(cl);
    EXPECT_NE(back->Patients().Find("ab12"), nullptr);
    EXPECT_NE(back->Patients().Find("ABC"), nullptr);
    EXPECT_NE(back->Patients().Find("00FF"), nullptr);
    // "00FF" is upper-case hex of even length and qualifies. "ab12" is lower case and does not;
    // "ABC" has odd length and is kept as text too.
    EXPECT_TRUE(clientxml::IsStoredAsHex("00FF"));
    EXPECT_FALSE(clientxml::IsStoredAsHex("ab12"));
}

TEST(ClientObjects, ReadsADatabaseWrittenWithAByteDuration) {
    // Hand-made database element with "Duration" as one byte, as older files have it.
    TXmlObject db;
    TxmlTEG* c = db.TEGs().AddTEG("Client");
    c->AddParam("ID", "C1");
    TxmlTEG* invs = c->SubTEGs().AddTEG("Invs");
    TxmlTEG* inv = invs->SubTEGs().AddTEG("Inv");
    inv->AddParam("ID", "7");
    inv->Params().Add("State")->SetAsInteger(pxtByte, 1);
    TxmlTEG* rec = c->SubTEGs().AddTEG("Recs")->SubTEGs().AddTEG("Rec");
    rec->AddParam("ID", "R");
    rec->Params().Add("InvID")->SetAsInteger(pxtCardinal, 7);
    rec->Params().Add("Duration")->SetAsInteger(pxtByte, 200);
    // 0x8000 stored as a word reads back as -32768, so the word is taken as a signed 16-bit value.
    // The byte Duration of 200 reads back unchanged.
    rec->Params().Add("LST")->SetAsInteger(pxtWord, 0x8000);
    TXmlObject back;
    back.LoadFromBytes(db.SaveToBytes());
    TClientObject cl("C1");
    cl.LoadFromXML(*back.RootTEG());
    ASSERT_EQ(cl.Recs().Count(), 1);
    EXPECT_EQ(cl.Recs()[0]->Duration(), 200);
    EXPECT_EQ(cl.Recs()[0]->LST(), -32768);
    EXPECT_EQ(cl.Recs()[0]->InvID(), "7");
    // Numeric InvID 7 reads back as the text "7" and links to the investigation with ID "7".
    EXPECT_EQ(cl.Invs()[0]->RecCount(), 1);
}

// The hand-built Rec element carries two ID attributes. Loading matches the existing R1 by the
// first ID, and then applies the second one as a rename. The list's lookup must follow the new ID,
// so R1 is no longer found.
TEST(ClientObjects, ARecordRenamedByASecondIdStaysFindable) {
    TClientObject cl("C1");
    Merge(cl, R"(<Client ID="C1"><Recs><Rec ID="R1" /></Recs></Client>)");
    TXmlObject db;
    TxmlTEG* rec = db.TEGs().AddTEG("Client")->SubTEGs().AddTEG("Recs")->SubTEGs().AddTEG("Rec");
    rec->Params().Add("ID")->SetValue("R1");
    rec->Params().Add("ID")->SetValue("R1b");
    cl.LoadFromXML(*db.RootTEG());
    ASSERT_EQ(cl.Recs().Count(), 1);
    EXPECT_EQ(cl.Recs().Find("R1b"), cl.Recs()[0]);
    EXPECT_EQ(cl.Recs().Find("R1"), nullptr);
    // With the first ID now R1b, the element matches the renamed record, and Status 1 deletes it.
    rec->Params()[0]->SetValue("R1b");
    rec->Params().Add("Status")->SetAsInteger(pxtByte, 1);
    cl.LoadFromXML(*db.RootTEG());
    EXPECT_EQ(cl.Recs().Count(), 0);
}

TEST(ClientObjects, WritingANumberThatIsNoNumberFails) {
    struct Case { const char* invID; const char* recNo; const char* regNo; const char* message; };
    // Each case breaks one field. "100000000" has nine hex digits, one past FFFFFFFF, so it fails
    // too.
    const Case cases[] = {
        {"abc", "00000001", "000000001", "'abc' is not a valid integer value"},
        {"1", "XYZ", "000000001", "'XYZ' is not a valid integer value"},
        {"1", "00000001", "12a", "'12a' is not a valid integer value"},
        {"1", "100000000", "000000001", "'100000000' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TClientObject cl("C1");
        // Investigation "abc" exists so that setting InvID to "abc" still points at a known
        // investigation. Otherwise the record would simply not be written, and no error could be
        // raised.
        Merge(cl, R"(<Client ID="C1"><Regs><Reg ID="AA" /></Regs><Invs><Inv ID="1" rGUID="AA" State="1" /><Inv ID="abc" State="1" /></Invs>
                     <Recs><Rec ID="R" InvID="1" /></Recs></Client>)");
        cl.Recs()[0]->SetInvID(c.invID);
        cl.Recs()[0]->SetRecNo(c.recNo);
        cl.Regs()[0]->SetRegNo(c.regNo);
        TXmlObject db;
        TxmlTEG* e = db.TEGs().AddTEG("Client");
        try {
            cl.SaveToXML(*e);
            // Reached only when SaveToXML returns without throwing, which the test counts as a
            // failure.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EcvError& err) {
            EXPECT_STREQ(err.what(), c.message);
        }
    }
}

TEST_F(ClientMerge, FillsTheRecordRow) {
    // The clinic looks up fixed texts through this function. Only kConstPatientNotAssigned gets
    // real text, so any other text it asked for would show as "?".
    cl.SetConstText([](int n) { return n == kConstPatientNotAssigned ? std::string("Patient is not assigned") : "?"; });
    TListRow row;
    // A stale entry is placed first, so the check shows that UpdateItem replaces the whole
    // sub-item list rather than appending to it.
    row.SubItems = {"stale"};
    cl.Recs().Find("R1")->UpdateItem(row);
    EXPECT_EQ(row.ImageIndex, 0);
    EXPECT_EQ(row.Caption, "");
    // Worked values for R1: the name is last, first, then middle. Size 20480 shows as 20 (20480 /
    // 1024), and RR 1000 shows as 60 (60000 / 1000). QR, PQ, QT, LST, DST and the diagnosis
    // follow.
    const std::vector<std::string> expected = {"Petrov Ivan Ilyich", "01.02.2024 09:00:00", "01.02.2024 09:05:00",
                                               "300", "20", "60", "96", "160", "380", "-15", "4", "Sinus rhythm"};
    EXPECT_EQ(row.SubItems, expected);

    cl.Recs().Find("R3")->UpdateItem(row);
    EXPECT_EQ(row.ImageIndex, 1);
    EXPECT_EQ(row.Caption, " ");
    // R3 has no patient and no measurements. Duration and size show "0", and every unknown value
    // is left blank.
    const std::vector<std::string> unknown = {"Patient is not assigned", "", "", "0", "0", "", "", "", "", "", "", ""};
    EXPECT_EQ(row.SubItems, unknown);

    TRecObject* r = cl.Recs().Find("R2");
    r->SetRR(0);
    r->SetLST(0);
    r->UpdateItem(row);
    // RR 0 gives a blank instead of a rate, while LST 0 is a real level and shows "0".
    EXPECT_EQ(row.SubItems[5], "");
    EXPECT_EQ(row.SubItems[9], "0");
}

// R1 and investigation 10 are taken out before the clinic goes out of scope. Investigation 10
// still counts R1, which is alive, while R2 went with the clinic. The investigation is destroyed
// before the record it counts.
TEST(ClientObjects, ObjectsTakenOutOutliveTheirClinic) {
    std::unique_ptr<TInvObject> inv;
    std::unique_ptr<TRecObject> rec;
    {
        TClientObject cl("C0FFEE");
        Merge(cl, kReply);
        rec = cl.Recs().Delete(0);
        inv = cl.Invs().Delete(0);
    }
    EXPECT_EQ(inv->RecCount(), 1);
    inv.reset();
    rec.reset();
}

TEST(ClientObjects, ListIndexFollowsAddAndDelete) {
    TClientObject cl("C1");
    auto& pats = cl.Patients();
    for (const char* id : {"A1", "A2", "A3"}) pats.Add(std::make_unique<TPatientObject>(id, &cl));
    EXPECT_EQ(pats.IndexOf("A3"), 2);
    auto taken = pats.Delete(0);
    // Deleting index 0 shifts the rest down, so A3 moves from index 2 to 1. A1 is no longer found
    // by ID.
    EXPECT_EQ(taken->ID(), "A1");
    EXPECT_EQ(pats.IndexOf("A3"), 1);
    EXPECT_EQ(pats.IndexOf("A1"), -1);
    EXPECT_EQ(pats.Find("A1"), nullptr);
    EXPECT_EQ(pats.IndexOf(pats.Find("A2")), 0);
    // With two objects of one ID, the first is found; removing it finds the other.
    TPatientObject* second = pats.Add(std::make_unique<TPatientObject>("A2", &cl));
    EXPECT_EQ(pats.IndexOf("A2"), 0);
    pats.Delete(0);
    EXPECT_EQ(pats.Find("A2"), second);
    EXPECT_EQ(pats.IndexOf("A2"), 1);
}
