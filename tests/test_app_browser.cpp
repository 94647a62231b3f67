// The browser's rules without a window: which objects each view lists and
// how, the comparison behind column sorting, and the navigation path.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/BrowserRows.h"
#include "app/ClientPath.h"
#include "client/ClientReply.h"
#include "client/cvcClient.h"
#include "locale/CVcConsts.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {

// A clinic with the cases the views filter on: a recorder pending
// confirmation, an open investigation whose patient is unknown, a closed
// one whose patient is unknown, one without recorder, a deleted patient, a
// record of an unknown investigation and a deleted record.
const char* const kClinic = R"(<Auth>
   <Client ID="C0FFEE" Title="City clinic">
      <Regs><Reg ID="AA01" Model="CV-01-02" RegNo="000012345" Status="0" CreateDate="01.01.2024" />
            <Reg ID="AA02" Model="CV-12-01" RegNo="999999999" Status="2" CreateDate="02.01.2024" />
            <Reg ID="AA03" Model="CV-01-02" RegNo="000000003" Status="1" /></Regs>
      <Staff><Doc ID="D0C1" FirstName="Anna" LastName="Smirnova" /></Staff>
      <Pats><Pat ID="BB01" FirstName="Ivan" LastName="Petrov" MiddleName="Ilyich" BirthDate="02.03.1970" />
            <Pat ID="BB02" FirstName="Olga" LastName="Orlova" MiddleName="" />
            <Pat ID="BB03" FirstName="Gone" LastName="Deleted" Status="1" /></Pats>
      <Invs><Inv ID="10" pGUID="BB01" rGUID="AA01" State="1" InvOpenDate="01.02.2024 08:00:00" />
            <Inv ID="11" pGUID="BB02" rGUID="AA01" State="2" />
            <Inv ID="12" pGUID="ZZ" rGUID="AA01" State="2" />
            <Inv ID="13" pGUID="ZZ" rGUID="AA02" State="1" />
            <Inv ID="15" pGUID="BB02" rGUID="" State="1" /></Invs>
      <Recs><Rec ID="R1" InvID="10" RecNo="255" New="1" RecSize="20480" Duration="300" Entry="1" Registration="01.02.2024 09:00:00" RR="1000" />
            <Rec ID="R2" InvID="10" RecNo="256" New="0" Entry="0" Registration="03.02.2024 09:00:00" />
            <Rec ID="R3" InvID="99" RecNo="1" />
            <Rec ID="R4" InvID="13" RecNo="2" Registration="02.02.2024 09:00:00" />
            <Rec ID="R5" InvID="11" RecNo="3" Status="1" />
            <Rec ID="R6" InvID="12" RecNo="4" />
            <Rec ID="R7" InvID="11" RecNo="5" New="0" /></Recs>
   </Client>
</Auth>)";

class BrowserRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fClient.SetConstText([](int n) { return ConstText(n); });
        TXmlObject doc;
        doc.LoadFromText(kClinic);
        ASSERT_TRUE(MergeClientReply(fClient, doc));
    }
    std::vector<TBrowserRow> Rows(int aView, TcvObject* aObject = nullptr) {
        TcvPath node;
        node.Menu = aView;
        node.cvObject = aObject ? aObject : &fClient;
        return ViewRows(fClient, node, [](int n) { return QString::fromStdString(ConstText(n)); }, QLocale::c());
    }
    static QString Cell(const TBrowserRow& aRow, int aCell) { return aRow.Cells.at(static_cast<std::size_t>(aCell)).Text; }
    TClientObject fClient{"C0FFEE"};
};

TEST_F(BrowserRowsTest, EachViewListsTheObjectsItsFilterKeeps) {
    struct Case {
        int View;
        const char* Object; // patient or investigation opened, or null for the clinic
        std::vector<std::string> IDs;
    };
    const Case cases[] = {
        {bvRecorders, nullptr, {"AA01", "AA02"}},            // the deleted recorder is left out
        {bvPatients, nullptr, {"BB01", "BB02"}},             // the deleted patient is left out
        {bvInvestigations, nullptr, {"10", "11", "13"}},     // closed without patient, and without recorder, left out
        {bvRecords, nullptr, {"R1", "R2", "R4", "R7"}},      // unknown investigation, deleted, closed without patient left out
        {bvNew, nullptr, {"R1", "R4"}},                      // only unread
        {bvInvestigations, "BB02", {"11", "15"}},            // all of the patient's investigations
        {bvRecords, "BB01", {"R1", "R2"}},
        {bvRecords, "10", {"R1", "R2"}},
    };
    for (const Case& c : cases) {
        TcvObject* object = nullptr;
        if (c.Object) {
            object = fClient.Patients().Find(c.Object);
            if (!object) object = fClient.Invs().Find(c.Object);
            ASSERT_NE(object, nullptr) << c.Object;
        }
        std::vector<std::string> ids;
        for (const auto& row : Rows(c.View, object)) ids.push_back(row.Object->ID());
        EXPECT_EQ(ids, c.IDs) << "view " << c.View << " of " << (c.Object ? c.Object : "the clinic");
    }
}

TEST_F(BrowserRowsTest, RowsShowNamesRecordersStatusAndCounts) {
    auto regs = Rows(bvRecorders);
    EXPECT_EQ(Cell(regs[0], 2), "Petrov Ivan Ilyich"); // the patient wearing it
    EXPECT_EQ(Cell(regs[1], 2), "Pending confirmation!");
    EXPECT_TRUE(regs[0].Cells[3].IsDate);

    auto pats = Rows(bvPatients);
    EXPECT_EQ(Cell(pats[0], 0), "Petrov Ivan Ilyich");
    EXPECT_EQ(Cell(pats[0], 4), "CV-01-02 S/N000012345");
    EXPECT_EQ(Cell(pats[0], 6), "2"); // records
    EXPECT_EQ(Cell(pats[1], 0), "Orlova Olga "); // an empty middle name keeps its separator
    EXPECT_EQ(Cell(pats[1], 4), "");             // no open investigation: no recorder

    auto invs = Rows(bvInvestigations);
    EXPECT_EQ(Cell(invs[2], 0), "Patient is not assigned");
    EXPECT_EQ(Cell(invs[0], 5), "1"); // new records of investigation 10
    EXPECT_EQ(Cell(invs[0], 6), "20"); // kilobytes

    auto recs = Rows(bvRecords);
    EXPECT_EQ(recs[0].ImageIndex, 0); // finger electrodes
    EXPECT_EQ(recs[1].ImageIndex, 1); // cable
    EXPECT_EQ(Cell(recs[0], 1), "Petrov Ivan Ilyich");
    EXPECT_TRUE(recs[0].Cells[2].IsDate);
    EXPECT_DOUBLE_EQ(recs[0].Cells[2].Date, fClient.Recs().Find("R1")->Registration());
    EXPECT_EQ(Cell(recs[0], 6), "60"); // heart rate from RR 1000 ms
    EXPECT_EQ(Cell(recs[0], 5), "20"); // kilobytes
    EXPECT_EQ(Cell(recs[2], 1), "Patient is not assigned");
}

TBrowserCell T(const char* aText) { return TBrowserCell{aText, false, 0}; }
TBrowserCell D(double aDate) { return TBrowserCell{aDate ? "d" + QString::number(aDate) : QString(), true, aDate}; }

TEST(BrowserCompare, TextsNumbersAndDatesEachByTheirRule) {
    struct Case {
        TBrowserCell A, B;
        int Expected;
        const char* Why;
    };
    const Case cases[] = {
        {T("apple"), T("Banana"), -1, "texts by the locale, case aside"},
        {T("Smith"), T("Smith"), 0, "equal texts"},
        {T("10"), T("9"), -1, "numbers: the larger first"},
        {T("-3"), T("2"), 1, "signed numbers"},
        {T("5"), T(""), -1, "an empty cell counts as 0 beside a number"},
        {T(""), T("0"), 0, "empty equals 0"},
        {T("12a"), T("12b"), -1, "digit-led texts that are no numbers: as texts"},
        {T(""), T("Smith"), -1, "an empty text before a text"},
        {D(45000), D(45001), -1, "dates ascending"},
        {D(45000), D(0), -1, "no date after every date"},
        {D(0), D(45000), 1, "no date after every date, either side"},
        {D(0), D(0), 0, "two empty dates"},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareCells(c.A, c.B), c.Expected) << c.Why;
}

TEST(BrowserCompare, TheOrdersColumnIsReversedOthersAreNot) {
    TBrowserRow a, b;
    a.Cells = {T(""), T("Adams"), T("1")};
    b.Cells = {T(""), T("Brown"), T("2")};
    EXPECT_LT(CompareRows(a, b, 0, {0, false}), 0);
    EXPECT_GT(CompareRows(a, b, 0, {0, true}), 0);  // reversed
    EXPECT_GT(CompareRows(a, b, 1, {0, true}), 0);  // numbers: larger first, column not the order's
    EXPECT_LT(CompareRows(a, b, 1, {1, true}), 0);  // reversed: smaller first
    EXPECT_EQ(CompareRows(a, b, 5, {5, true}), 0);  // beyond the cells both are empty
}

TEST(BrowserCompare, SortKeepsTheOrderOfEqualRows) {
    std::vector<TBrowserRow> rows(4);
    const char* names[] = {"b", "a", "b", "a"};
    for (int i = 0; i < 4; ++i) rows[static_cast<std::size_t>(i)].Cells = {T(names[i]), T(std::to_string(i).c_str())};
    SortRows(rows, -1, {-1, false});
    std::vector<QString> order;
    for (const auto& r : rows) order.push_back(r.Cells[1].Text);
    EXPECT_EQ(order, (std::vector<QString>{"1", "3", "0", "2"}));
}

TEST(BrowserCompare, InitialOrderOfEachView) {
    EXPECT_EQ(InitialSort(bvRecorders).Column, 2);
    EXPECT_TRUE(InitialSort(bvRecorders).SortOrde);
    EXPECT_EQ(InitialSort(bvPatients).Column, -1);
    EXPECT_FALSE(InitialSort(bvPatients).SortOrde);
    EXPECT_EQ(InitialSort(bvInvestigations).Column, 2);
    EXPECT_EQ(InitialSort(bvRecords).Column, 1);
    EXPECT_TRUE(InitialSort(bvNew).SortOrde);
}

TEST(BrowserPath, AddingRemembersTheRowAndCountKeepsTheFirstNodes) {
    TcvPathObject path;
    EXPECT_EQ(path.Current(), nullptr);
    path.AddPath(bvPatients, "Patients", nullptr, -1);
    path.AddPath(bvInvestigations, "Investigations", nullptr, 4);
    path.AddPath(bvRecords, "Records", nullptr, 2);
    ASSERT_EQ(path.Count(), 3);
    EXPECT_EQ(path.Items(0).SelectIndex, 4); // the row opened from the patients
    EXPECT_EQ(path.Items(1).SelectIndex, 2);
    EXPECT_EQ(path.Items(2).ColumnSortOrder.Column, 0);
    EXPECT_FALSE(path.Items(2).ColumnSortOrder.SortOrde);
    path.SetCount(1);
    EXPECT_EQ(path.Count(), 1);
    EXPECT_EQ(path.Current()->Menu, bvPatients);
    path.SetCount(5); // never grows
    EXPECT_EQ(path.Count(), 1);
}

} // namespace
