// The work area's actions: the context menu of each view and the changes
// it sends to the service or keeps locally.
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <filesystem>

#include "app/CVcMain.h"
#include "app/DLGAddReg.h"
#include "app/DLGChangeReg.h"
#include "app/DLGPatient.h"
#include "app/DlgDiagnosis.h"
#include "ecg/cvECGObject.h"

namespace corvena {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Replaces each "%s" in turn.
QString FormatS(QString aText, std::initializer_list<QString> aArgs) {
    // Each argument replaces the first "%s" still in the text, and arguments left over once none
    // remain are dropped. For example, "%s on %s" with {"A","B","C"} gives "A on B".
    for (const QString& a : aArgs) {
        int i = aText.indexOf("%s");
        if (i < 0) break;
        aText.replace(i, 2, a);
    }
    return aText;
}

} // namespace

// The sign-in dialog opens only when the service is not connected, and the state is read again
// afterwards, so a cancelled or failed sign-in returns false.
bool TcvcManager::EnsureConnected() {
    if (!fCore->Serv().IsConnect()) ShowDLGAuth();
    return fCore->Serv().IsConnect();
}

template <class T>
T* TcvcManager::SelectedObject() const {
    // Returns nullptr when no row is selected, or when the row's object is not a T, since
    // dynamic_cast yields null for a pointer of the wrong type.
    int row = SelectedRow();
    return row >= 0 ? dynamic_cast<T*>(fModel->Row(row).Object) : nullptr;
}

QMenu* TcvcManager::BuildContextMenu(QWidget* aParent) {
    auto* menu = new QMenu(aParent);
    menu->setObjectName("WorkPopupMenu");
    bool selected = SelectedRow() >= 0;
    // Each entry gets its caption from text number aConst, a fixed object name, its enabled state
    // and the member function it runs when triggered. The action is returned so that a caller can
    // make it the menu's default.
    auto add = [&](int aConst, bool aEnabled, void (TcvcManager::*aAction)(), const char* aName) {
        QAction* a = menu->addAction(Text(aConst));
        a->setObjectName(aName);
        a->setEnabled(aEnabled);
        connect(a, &QAction::triggered, this, aAction);
        return a;
    };
    // Any view not listed here gets an empty menu.
    switch (CurrentView()) {
    case bvRecorders:
        add(211, selected, &TcvcManager::DeleteRecorder, "PMDeleteReg");
        add(212, true, &TcvcManager::AddRecorder, "PMAddReg");
        break;
    case bvPatients: {
        auto* pat = SelectedObject<TPatientObject>();
        // The service records who put a recorder on or off: the clinic's first staff member.
        bool staff = fCore->Client().Staff().Count() > 0;
        add(201, selected && staff, &TcvcManager::PutOnRecorder, "PMPutOn");
        // Putting a recorder off also needs the selected patient to wear one; a RegIndex of -1
        // rules that out.
        add(202, selected && staff && pat && pat->RegIndex() != -1, &TcvcManager::PutOffRecorder, "PMPutOff");
        menu->setDefaultAction(add(203, selected, &TcvcManager::OpenInvestigations, "PMInvestigation"));
        add(204, selected, &TcvcManager::OpenRecords, "PMRecords");
        add(205, selected, &TcvcManager::DeletePatient, "PMDeletePat");
        add(206, selected, &TcvcManager::EditPatient, "PMEditPat");
        add(207, true, &TcvcManager::AddPatient, "PMAddPat");
        break;
    }
    case bvInvestigations:
        // It acts on the selected row, so it waits for one.
        menu->setDefaultAction(add(204, selected, &TcvcManager::OpenRecords, "PMRecords"));
        break;
    case bvRecords:
    case bvNew:
        add(221, selected, &TcvcManager::MarkUnread, "PMMarkUnread");
        add(222, selected, &TcvcManager::EditDiagnosis, "PMDiagnosis");
        add(223, selected, &TcvcManager::DeleteRecords, "PMDeleteRec");
        add(224, selected, &TcvcManager::Print, "PMPrint");
        add(225, true, &TcvcManager::MarkAllRead, "PMMarkAllRead");
        break;
    default: break;
    }
    return menu;
}

void TcvcManager::DeleteRecorder() {
    auto* reg = SelectedObject<TRegObject>();
    if (!reg || fBusy) return;
    // The caption is built now, while reg is still valid. The model and number fill the two "%s"
    // of text 152, and that phrase then fills the "%s" of the question in text 24.
    QString name = FormatS(Text(152), {Q(reg->Model()), Q(reg->RegNo())});
    // The object may be gone after a sign-in: only its ID is kept.
    std::string id = reg->ID();
    if (!Confirm(FormatS(Text(24), {name})) || !EnsureConnected()) return;
    // The service call goes through RunBusy, and FillWorkArea then rebuilds the rows from the
    // updated data.
    RunBusy(QString(), [&] { fCore->DeleteRecorder(id); });
    FillWorkArea();
}

void TcvcManager::AddRecorder() {
    if (fBusy || !EnsureConnected()) return;
    TDLGAddReg dlg(fOwner);
    if (Exec(dlg) != QDialog::Accepted) return;
    RunBusy(QString(), [&] { fCore->AddRecorder(dlg.RegType(), dlg.RegSn()); });
    FillWorkArea();
}

void TcvcManager::PutOnRecorder() {
    if (fBusy || !EnsureConnected()) return;
    TDLGChangeReg dlg(fOwner);
    // The offered list keeps the recorders in the same order as their dialog entries, so the
    // chosen index maps straight to a recorder. Only recorders with normal status are offered, and
    // one already on a patient shows that patient's name.
    std::vector<TRegObject*> offered;
    auto& client = fCore->Client();
    for (const auto& reg : client.Regs()) {
        if (reg->Status() != kStatusNormal) continue;
        QString entry = Q(reg->Model()) + " " + Q(reg->RegNo());
        int p = reg->PatientIndex();
        if (p >= 0) {
            const TPatientObject* pat = client.Patients()[p];
            entry += " (" + PersonName(pat->Lastname(), pat->Firstname(), pat->Middlename()) + ")";
        }
        dlg.Add(entry);
        offered.push_back(reg.get());
    }
    if (Exec(dlg) != QDialog::Accepted) return;
    int i = dlg.RegIndex();
    // The patient is read after the dialog closes. An index outside the offered list, such as -1
    // when nothing was chosen, or no selected patient ends the action.
    auto* pat = SelectedObject<TPatientObject>();
    if (i < 0 || i >= static_cast<int>(offered.size()) || !pat) return;
    std::string pid = pat->ID(), rid = offered[static_cast<std::size_t>(i)]->ID();
    RunBusy(QString(), [&] { fCore->PutOnRecorder(pid, rid); });
    FillWorkArea();
}

void TcvcManager::PutOffRecorder() {
    auto* pat = SelectedObject<TPatientObject>();
    if (fBusy || !pat) return;
    std::string pid = pat->ID();
    if (!Confirm(Text(23)) || !EnsureConnected()) return;
    RunBusy(QString(), [&] { fCore->PutOffRecorder(pid); });
    FillWorkArea();
}

void TcvcManager::DeletePatient() {
    auto* pat = SelectedObject<TPatientObject>();
    if (!pat || fBusy) return;
    QString name = "\n\"" + Q(pat->Lastname()) + " " + Q(pat->Firstname()) + " " + Q(pat->Middlename()) + "\"";
    std::string pid = pat->ID();
    if (!Confirm(FormatS(Text(21), {name})) || !EnsureConnected()) return;
    RunBusy(QString(), [&] { fCore->DeletePatient(pid); });
    FillWorkArea();
}

void TcvcManager::EditPatient() {
    auto* pat = SelectedObject<TPatientObject>();
    if (!pat || fBusy || !EnsureConnected()) return;
    pat = SelectedObject<TPatientObject>(); // a sign-in may have refilled the rows
    if (!pat) return;
    TDLGPatient dlg(fOwner);
    dlg.OnInform = [this](const QString& t) { Inform(t); };
    TPatientFields f;
    f.Firstname = pat->Firstname();
    f.Lastname = pat->Lastname();
    f.Middlename = pat->Middlename();
    f.Sex = pat->Sex();
    f.Telephone = pat->Telephone();
    f.Comment = pat->Comment();
    f.BirthDate = pat->BirthDate();
    f.Weight = pat->Weight();
    f.Height = pat->Height();
    f.Email = pat->Email();
    dlg.SetFields(f);
    if (Exec(dlg, Text(7)) != QDialog::Accepted) return;
    std::string pid = pat->ID();
    TPatientFields changed = dlg.Fields();
    RunBusy(QString(), [&] { fCore->EditPatient(pid, changed); });
    FillWorkArea();
    // After the refill the edited patient is found again by ID, and its row is selected if it is
    // still shown.
    if (auto* again = fCore->Client().Patients().Find(pid)) {
        int row = fModel->FindObject(again);
        if (row >= 0) SelectRow(row);
    }
}

void TcvcManager::AddPatient() {
    if (fBusy || !EnsureConnected()) return;
    TDLGPatient dlg(fOwner);
    dlg.OnInform = [this](const QString& t) { Inform(t); };
    if (Exec(dlg) != QDialog::Accepted) return;
    TPatientFields f = dlg.Fields();
    RunBusy(QString(), [&] { fCore->AddPatient(f); });
    FillWorkArea();
}

void TcvcManager::DeleteRecords() {
    if (fBusy) return;
    std::vector<std::string> ids;
    // Only rows holding records count. IDs are collected before confirming, because signing in may
    // refill the rows.
    for (int row : SelectedRows())
        if (auto* rec = dynamic_cast<TRecObject*>(fModel->Row(row).Object)) ids.push_back(rec->ID());
    if (ids.empty()) return;
    // A single record uses text 22. Several use text 27 with "%d" replaced by the count, so three
    // selected rows put "3" into the question.
    QString question = ids.size() == 1 ? Text(22) : Text(27).replace("%d", QString::number(ids.size()));
    if (!Confirm(question) || !EnsureConnected()) return;
    if (OnHideECGPanel) OnHideECGPanel();
    RunBusy(QString(), [&] { fCore->DeleteRecords(ids); });
    FillWorkArea();
}

// Read state changes only the local records and is kept by saving the configuration file; no
// service call is made here.
void TcvcManager::MarkUnread() {
    for (int row : SelectedRows())
        if (auto* rec = dynamic_cast<TRecObject*>(fModel->Row(row).Object)) rec->SetNew(1);
    fRecTimer->stop();
    fModel->RefreshAll();
    RefreshLeftMenu();
    fCore->SaveConfigFile();
}

void TcvcManager::MarkAllRead() {
    for (const auto& row : fModel->Rows())
        if (auto* rec = dynamic_cast<TRecObject*>(row.Object)) rec->SetNew(0);
    fModel->RefreshAll();
    RefreshLeftMenu();
    fCore->SaveConfigFile();
}

void TcvcManager::EditDiagnosis() {
    // The row is taken before the dialog. That same row is then replaced with one rebuilt from the
    // record, so the table shows the new diagnosis.
    int row = SelectedRow();
    auto* rec = SelectedObject<TRecObject>();
    if (!rec) return;
    TDlgDiagnosis dlg(fOwner);
    dlg.SetDiagnosis(Q(rec->Diagnosis()));
    if (Exec(dlg) != QDialog::Accepted) return;
    fCore->SetDiagnosis(*rec, dlg.Diagnosis().toStdString());
    fModel->ReplaceRow(row, RecordRow(*rec, QLocale()));
}

void TcvcManager::Print() {
    int v = CurrentView();
    // Printing needs a record view, a selected record with a recorder, a loaded ECG and the
    // record's .cvd file on disk. A path or filesystem exception ends the action silently, as does
    // a missing file.
    if (v != bvRecords && v != bvNew) return;
    auto* rec = SelectedObject<TRecObject>();
    if (!rec || !fECG || !rec->Reg()) return;
    try {
        auto file = fCore->Paths().RecordFile(rec->Reg()->Model(), rec->Reg()->RegNo(), rec->RecNo(), ".cvd");
        if (!std::filesystem::exists(file)) return;
    } catch (const std::exception&) {
        return;
    }
    if (OnPrint) OnPrint(*fECG, *rec);
}

} // namespace corvena
