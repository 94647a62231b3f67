/*
 * Builds the work area's content from the client's objects. ViewColumns gives each view its
 * captions, widths and alignments. ViewRows picks the objects a node lists and turns each one into
 * cells through a per-kind row builder; date cells keep their raw value beside the locale text.
 * CompareCells, CompareRows and SortRows order those rows, and InitialSort gives the order a view
 * starts with. The model and the manager call these functions both to fill a view and to rebuild
 * one row.
 */
#include "app/BrowserRows.h"

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <algorithm>

#include "client/cvcClient.h"

namespace corvena {

namespace {

// Both alignments centre vertically so that text in every column lines up on one baseline.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Rebuilt from the decoded calendar parts so that QLocale can format the value.
QDateTime ToQDateTime(TDateTime aValue) {
    DateTimeParts p = DecodeDateTime(aValue);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

// IsDate is false and Date is 0, so CompareCells never treats a text cell as a date.
TBrowserCell TextCell(const QString& aText) { return TBrowserCell{aText, false, 0}; }
// The decimal text parses back as an integer in CompareCells, so "12" and "9" sort as numbers and
// 12 comes first, not as strings.
TBrowserCell NumberCell(long long aValue) { return TextCell(QString::number(aValue)); }

// Dates in the user's short format; 0 is no date and shows empty.
TBrowserCell DateCell(TDateTime aValue, const QLocale& aLocale, bool aWithTime) {
    TBrowserCell c;
    c.IsDate = true;
    c.Date = aValue;
    // A value of 0 leaves Text empty, so the cell shows nothing and CompareCells places it after
    // every dated cell.
    if (aValue != 0) {
        QDateTime t = ToQDateTime(aValue);
        c.Text = aWithTime ? aLocale.toString(t, QLocale::ShortFormat) : aLocale.toString(t.date(), QLocale::ShortFormat);
    }
    return c;
}

QString RecorderText(const TRegObject& aReg, const TTextFn& aText) {
    // The two placeholders are filled in turn, model first, then registration number; a format
    // without a placeholder keeps its text unchanged.
    QString f = aText(152); // "%s S/N%s"
    int first = f.indexOf("%s");
    if (first >= 0) f.replace(first, 2, Q(aReg.Model()));
    int second = f.indexOf("%s");
    if (second >= 0) f.replace(second, 2, Q(aReg.RegNo()));
    return f;
}

// Four cells, in the order of the bvRecorders columns in ViewColumns.
TBrowserRow RecorderRow(TRegObject& aReg, TClientObject& aClient, const TTextFn& aText, const QLocale& aLocale) {
    TBrowserRow row;
    row.Object = &aReg;
    row.Cells.push_back(TextCell(Q(aReg.Model())));
    row.Cells.push_back(TextCell(Q(aReg.RegNo())));
    QString status;
    // A pending registration shows the constant text instead of a patient; otherwise the status is
    // the patient's name, or empty when PatientIndex is negative.
    if (aReg.Status() == kStatusPendingRegistration) {
        status = aText(153);
    } else {
        int p = aReg.PatientIndex();
        if (p >= 0) {
            const TPatientObject* pat = aClient.Patients()[p];
            status = PersonName(pat->Lastname(), pat->Firstname(), pat->Middlename());
        }
    }
    row.Cells.push_back(TextCell(status));
    row.Cells.push_back(DateCell(aReg.CreateDate(), aLocale, false));
    return row;
}

// Seven cells, in the order of the bvPatients columns; the two counts are number cells so they
// sort numerically.
TBrowserRow PatientRow(TPatientObject& aPat, TClientObject& aClient, const TTextFn& aText, const QLocale& aLocale) {
    TBrowserRow row;
    row.Object = &aPat;
    row.Cells.push_back(TextCell(PersonName(aPat.Lastname(), aPat.Firstname(), aPat.Middlename())));
    row.Cells.push_back(DateCell(aPat.BirthDate(), aLocale, false));
    row.Cells.push_back(DateCell(aPat.CreateDate(), aLocale, false));
    row.Cells.push_back(TextCell(Q(aPat.Comment())));
    int r = aPat.RegIndex();
    // A negative RegIndex means no recorder, and the cell stays empty.
    row.Cells.push_back(TextCell(r >= 0 ? RecorderText(*aClient.Regs()[r], aText) : QString()));
    row.Cells.push_back(NumberCell(aPat.InvCount()));
    row.Cells.push_back(NumberCell(aPat.RecCount()));
    return row;
}

// Seven cells, in the order of the bvInvestigations columns; patient and recorder are looked up by
// GUID rather than by index.
TBrowserRow InvestigationRow(TInvObject& aInv, TClientObject& aClient, const TTextFn& aText, const QLocale& aLocale) {
    TBrowserRow row;
    row.Object = &aInv;
    const TPatientObject* pat = aClient.Patients().Find(aInv.pGUID());
    // An unknown patient shows a constant text instead of an empty cell.
    row.Cells.push_back(TextCell(pat ? PersonName(pat->Lastname(), pat->Firstname(), pat->Middlename()) : aText(151)));
    const TRegObject* reg = aClient.Regs().Find(aInv.rGUID());
    row.Cells.push_back(TextCell(reg ? RecorderText(*reg, aText) : QString()));
    row.Cells.push_back(DateCell(aInv.InvOpenDate(), aLocale, false));
    row.Cells.push_back(DateCell(aInv.InvCloseDate(), aLocale, false));
    row.Cells.push_back(NumberCell(aInv.RecCount()));
    row.Cells.push_back(NumberCell(aInv.NewRecCount()));
    // Integer division truncates: 2047 gives 1 and 1023 gives 0.
    row.Cells.push_back(NumberCell(aInv.RecSize() / 1024));
    return row;
}

// A record is listed in the clinic's views when its investigation is known
// and either its patient is known or the investigation is open.
bool ListedRecord(const TRecObject& aRec, TClientObject& aClient) {
    // A deleted record is dropped before any lookup.
    if (aRec.Status() == kStatusDeleted) return false;
    const TInvObject* inv = aClient.Invs().Find(aRec.InvID());
    if (!inv) return false;
    // A closed investigation whose patient is gone hides its records; an open one lists them
    // either way.
    return aClient.Patients().Find(inv->pGUID()) != nullptr || inv->State() == kInvStateOpen;
}

} // namespace

// Joins the three parts with single spaces in last, first, middle order.
QString PersonName(const std::string& aLast, const std::string& aFirst, const std::string& aMiddle) {
    return Q(aLast + " " + aFirst + " " + aMiddle);
}

// Each view's column count matches the number of cells its row builder pushes: 4 recorders, 7
// patients, 7 investigations. The default case serves the record views and any other view value.
std::vector<TBrowserColumn> ViewColumns(int aView, const TTextFn& t) {
    switch (aView) {
    case bvRecorders:
        return {{t(98), 200, kLeft}, {t(99), 100, kLeft}, {t(100), 100, kLeft}, {t(101), 100, kLeft}};
    case bvPatients:
        return {{t(81), 200, kLeft},  {t(82), 100, kLeft},  {t(83), 100, kLeft}, {t(84), 300, kLeft},
                {t(85), 150, kLeft},  {t(86), 100, kRight}, {t(87), 100, kRight}};
    case bvInvestigations:
        return {{t(88), 200, kLeft},  {t(85), 150, kLeft},  {t(89), 100, kLeft}, {t(90), 100, kLeft},
                {t(91), 100, kRight}, {t(92), 100, kRight}, {t(93), 100, kRight}};
    default: {
        // Dates with their time and the values' captions with units need more
        // room than the narrow widths of old; a physician should not read "...".
        const QString msec = ", " + t(255);
        // The narrow untitled first column is where data() puts the record's icon beside the
        // caption.
        return {{QString(), 22, kLeft},
                {t(88), 200, kLeft},
                {t(94), 130, kLeft},
                {t(95), 130, kLeft},
                {t(96), 65, kRight},
                {t(93), 50, kRight},
                {t(275) + ", " + t(254), 75, kRight},
                {"QRS" + msec, 75, kRight},
                {"PQ" + msec, 75, kRight},
                {"QT" + msec, 75, kRight},
                {"ST, " + t(256), 65, kRight},
                {QString::fromUtf8("\u0394ST, ") + t(256), 65, kRight},
                {t(97), 200, kLeft}};
    }
    }
}

TBrowserRow RecordRow(const TRecObject& aRec, const QLocale& aLocale) {
    TListRow item;
    // The record fills a TListRow; its caption becomes cell 0 and sub-item i becomes cell i + 1,
    // which matches the k + 1 mapping in CompareRows.
    aRec.UpdateItem(item);
    TBrowserRow row;
    // TBrowserRow::Object is non-const, and the manager later changes the record through it.
    row.Object = const_cast<TRecObject*>(&aRec);
    row.ImageIndex = item.ImageIndex;
    row.Cells.push_back(TextCell(Q(item.Caption)));
    // Sub-items 1 and 2 are replaced by date cells with the time, built from Registration and
    // Reception, so sorting uses their values; every other sub-item is copied as text.
    for (std::size_t i = 0; i < item.SubItems.size(); ++i) {
        // Registration and reception are shown in the user's format, sorted by value.
        if (i == 1)
            row.Cells.push_back(DateCell(aRec.Registration(), aLocale, true));
        else if (i == 2)
            row.Cells.push_back(DateCell(aRec.Reception(), aLocale, true));
        else
            row.Cells.push_back(TextCell(Q(item.SubItems[i])));
    }
    return row;
}

std::vector<TBrowserRow> ViewRows(TClientObject& aClient, const TcvPath& aNode, const TTextFn& aText,
                                  const QLocale& aLocale) {
    std::vector<TBrowserRow> rows;
    // Both casts are tried once, and a null result selects the other branches below.
    auto* pat = dynamic_cast<TPatientObject*>(aNode.cvObject);
    auto* inv = dynamic_cast<TInvObject*>(aNode.cvObject);
    // The node's Menu value picks the view; the node's object narrows the view to one patient or
    // investigation.
    switch (aNode.Menu) {
    case bvRecorders:
        for (const auto& reg : aClient.Regs())
            if (reg->Status() != kStatusDeleted) rows.push_back(RecorderRow(*reg, aClient, aText, aLocale));
        break;
    case bvPatients:
        for (const auto& p : aClient.Patients())
            if (p->Status() != kStatusDeleted) rows.push_back(PatientRow(*p, aClient, aText, aLocale));
        break;
    case bvInvestigations:
        // A patient node lists that patient's own investigations without filtering them.
        if (pat) {
            for (int i = 0; i < pat->InvCount(); ++i)
                rows.push_back(InvestigationRow(*pat->Invs(i), aClient, aText, aLocale));
        } else {
            for (const auto& v : aClient.Invs()) {
                // In the whole list an investigation needs an open or closed state, a non-empty
                // rGUID, and either a known patient or an open state.
                bool state = v->State() == kInvStateOpen || v->State() == kInvStateClosed;
                bool patient = aClient.Patients().Find(v->pGUID()) != nullptr || v->State() == kInvStateOpen;
                if (state && !v->rGUID().empty() && patient)
                    rows.push_back(InvestigationRow(*v, aClient, aText, aLocale));
            }
        }
        break;
    case bvRecords:
    case bvNew:
        // The patient is checked before the investigation; with neither, every record passing
        // ListedRecord is listed, and bvNew keeps only records with New() == 1.
        if (pat) {
            for (int i = 0; i < pat->RecCount(); ++i)
                if (pat->Recs(i)->Status() != kStatusDeleted) rows.push_back(RecordRow(*pat->Recs(i), aLocale));
        } else if (inv) {
            for (int i = 0; i < inv->RecCount(); ++i)
                if (inv->Recs(i)->Status() != kStatusDeleted) rows.push_back(RecordRow(*inv->Recs(i), aLocale));
        } else {
            for (const auto& r : aClient.Recs())
                if (ListedRecord(*r, aClient) && (aNode.Menu == bvRecords || r->New() == 1))
                    rows.push_back(RecordRow(*r, aLocale));
        }
        break;
    // Any other Menu value gives no rows.
    default: break;
    }
    return rows;
}

// Recorders and investigations share one starting order, patients start from -1 and false, and
// every other view, the record views included, starts from 1 and true.
TColumnSortOrder InitialSort(int aView) {
    switch (aView) {
    case bvRecorders:
    case bvInvestigations: return {2, true};
    case bvPatients: return {-1, false};
    default: return {1, true};
    }
}

namespace {

// Only the ASCII digits 0 to 9 count.
bool BeginsWithDigit(const QString& s) { return !s.isEmpty() && s[0] >= '0' && s[0] <= '9'; }

int TextCompare(const QString& a, const QString& b) {
    // One collator per thread, built once without case sensitivity in the default locale of the
    // moment it is first used.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    int r = collator.compare(a, b);
    // QCollator may return any negative or positive value; this narrows it to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

// The tests run in a fixed order. Two non-empty texts that both begin with a non-digit are
// collated as text. Otherwise, if either text parses as an integer, integers decide. Otherwise
// dates decide, and the last fallback is collation. Example: "5" against "abc" reaches the integer
// test, "abc" counts as 0, and "5" goes first.
int CompareCells(const TBrowserCell& a, const TBrowserCell& b) {
    if (!a.Text.isEmpty() && !b.Text.isEmpty() && !BeginsWithDigit(a.Text) && !BeginsWithDigit(b.Text))
        return TextCompare(a.Text, b.Text);
    bool aInt = false, bInt = false;
    long long ai = a.Text.toLongLong(&aInt);
    long long bi = b.Text.toLongLong(&bInt);
    if (aInt || bInt) {
        // A text that is no integer counts as 0 beside one that is.
        if (!aInt) ai = 0;
        if (!bInt) bi = 0;
        // The larger integer goes first: 12 against 9 gives -1.
        return ai > bi ? -1 : (ai < bi ? 1 : 0);
    }
    bool aDate = a.IsDate && a.Date != 0;
    bool bDate = b.IsDate && b.Date != 0;
    if (aDate || bDate) {
        // No date goes after every date.
        if (!aDate) return 1;
        if (!bDate) return -1;
        // An earlier date goes first.
        return a.Date < b.Date ? -1 : (a.Date > b.Date ? 1 : 0);
    }
    return TextCompare(a.Text, b.Text);
}

int CompareRows(const TBrowserRow& a, const TBrowserRow& b, int k, const TColumnSortOrder& aOrder) {
    // A static default cell lets the lambda return a reference for rows that lack cell k + 1; such
    // rows compare as empty text.
    static const TBrowserCell kEmpty;
    auto cell = [k](const TBrowserRow& r) -> const TBrowserCell& {
        std::size_t i = static_cast<std::size_t>(k + 1);
        return i < r.Cells.size() ? r.Cells[i] : kEmpty;
    };
    int r = CompareCells(cell(a), cell(b));
    // The result is reversed only when k is the order's Column and SortOrde is set; sorting by any
    // other column uses the raw comparison.
    if (k == aOrder.Column && aOrder.SortOrde) r = -r;
    return r;
}

void SortRows(std::vector<TBrowserRow>& aRows, int k, const TColumnSortOrder& aOrder) {
    // A stable sort keeps rows that compare equal in their previous order, so an earlier sort by
    // another column survives among ties.
    std::stable_sort(aRows.begin(), aRows.end(),
                     [&](const TBrowserRow& a, const TBrowserRow& b) { return CompareRows(a, b, k, aOrder) < 0; });
}

} // namespace corvena
