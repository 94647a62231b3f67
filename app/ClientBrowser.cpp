// The browser half of the client manager: left menu, path bar, work-area
// rows and their order, record selection and the mark-as-read delay.
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "app/AppIcons.h"
#include "app/CVcMain.h"
#include "ecg/cvECGObject.h"

namespace corvena {

// The current node is the last one on the path, and its Menu is the view it shows, so an empty
// path has no view.
int TcvcManager::CurrentView() const {
    const TcvPath* node = fPath.Current();
    return node ? node->Menu : -1;
}

// Refills the left menu so that item i carries the text of constant i, which keeps item positions
// equal to the view numbers (bvRecorders 0 to bvNew 4). It then marks the form as set up and
// redraws the path bar; the work area is refilled only when a path exists.
void TcvcManager::InitLeftMenu() {
    if (fLeftMenu) {
        // Raised while the items are replaced, so that these changes can be told apart from a pick
        // by the user.
        fFilling = true;
        fLeftMenu->clear();
        for (int i = 0; i < kBrowserViewCount; ++i) fLeftMenu->addItem(Text(i));
        fFilling = false;
    }
    fIsInitForm = true;
    // Captions of another language need their own widths.
    fResizeColumns = true;
    RefreshPathCombo();
    if (fPath.Count() > 0) FillWorkArea();
}

// Shows one path bar entry per node, each indented four spaces per level. A path Patients →
// Investigations gives "Patients" and "    Investigations", and entry 1 becomes current. The left
// menu row is also moved to the current node's view.
void TcvcManager::RefreshPathCombo() {
    QString text;
    if (fCombPath) {
        fCombPath->clear();
        for (int i = 0; i < fPath.Count(); ++i) {
            const TcvPath& node = fPath.Items(i);
            // Each level indented under the one it was opened from.
            fCombPath->addItem(QString(i * 4, QChar(' ')) + Text(node.Menu));
            text += Text(node.Menu) + "/";
        }
        // With an empty path this sets index -1, which leaves no entry chosen.
        fCombPath->setCurrentIndex(fPath.Count() - 1);
        // The bar reads as the whole path, e.g. "Patients/Investigations/".
        if (fCombPath->isEditable()) fCombPath->setEditText(text);
        fCombPath->setToolTip(text);
    }
    if (fLeftMenu && fPath.Current()) {
        // Guarded like InitLeftMenu, so that moving the row is not taken as a new choice.
        fFilling = true;
        fLeftMenu->setCurrentRow(fPath.Current()->Menu);
        fFilling = false;
    }
}

void TcvcManager::RefreshLeftMenu() {
    // The new-records item is item 4, so a menu with fewer items is left alone.
    if (!fLeftMenu || fLeftMenu->count() <= bvNew) return;
    QListWidgetItem* item = fLeftMenu->item(bvNew);
    // With 3 new records, the item shows its caption followed by " (3)" in bold; with none, it
    // shows the plain caption.
    int n = fCore->Client().NewRecCount();
    QFont f = fLeftMenu->font();
    f.setBold(n > 0);
    item->setFont(f);
    item->setText(n > 0 ? Text(bvNew) + " (" + QString::number(n) + ")" : Text(bvNew));
}

// Rebuilds the work area for the current node. It drops the previous view's tool buttons, adds
// Print for Records and New, builds and sorts the rows, hands them to the model, and sizes the
// columns when needed. Its last step updates the new-records count.
void TcvcManager::FillWorkArea() {
    TcvPath* node = fPath.Current();
    if (!node) return;
    // The context buttons of the previous view go.
    for (auto& b : fTBList)
        if (b) delete b.data();
    fTBList.clear();
    if (fToolBar && (node->Menu == bvRecords || node->Menu == bvNew)) {
        auto* print = new QToolButton(fToolBar);
        print->setObjectName("TBPrint");
        print->setIcon(AppIcon(TAppIcon::Print));
        print->setToolTip(Text(224));
        connect(print, &QToolButton::clicked, this, [this] { Print(); });
        fTBList.push_back(fToolBar->addWidget(print));
    }
    fFilling = true;
    // The refilled rows have no current row yet.
    fLastCurrent = -1;
    auto text = [](int n) { return Text(n); };
    auto rows = ViewRows(fCore->Client(), *node, text, QLocale());
    // Until a column is clicked, each refill goes back to the view's initial order; after a click,
    // the node keeps the order it was given.
    if (!node->UserSorted) node->ColumnSortOrder = InitialSort(node->Menu);
    SortRows(rows, node->ColumnSortOrder.Column, node->ColumnSortOrder);
    // Widths are measured again after a language switch, on a change of view, or when the model
    // was empty. A refill of the same view leaves the widths as they are.
    bool resize = fResizeColumns || fModel->View() != node->Menu || fModel->rowCount() == 0;
    fResizeColumns = false;
    fModel->SetView(node->Menu, ViewColumns(node->Menu, text), std::move(rows));
    if (fWorkArea && resize) {
        const auto& cols = fModel->Columns();
        // The given widths are the least; dates and names in the user's
        // format and language get the room they need, so nothing ends in "...".
        // Measured from the texts, not from what happens to be on screen.
        QFont bold = fWorkArea->font();
        bold.setBold(true);
        const QFontMetrics boldCell(bold);
        const QFontMetrics head(fWorkArea->horizontalHeader()->font());
        const auto& rows = fModel->Rows();
        // At most 2000 rows are measured, which bounds the cost on long lists.
        const std::size_t sample = std::min<std::size_t>(rows.size(), 2000);
        for (std::size_t c = 0; c < cols.size(); ++c) {
            // The header caption plus 24 pixels sets the start, and each cell is measured in bold
            // plus 16 pixels, so bold rows fit as well.
            int w = head.horizontalAdvance(cols[c].Caption) + 24;
            for (std::size_t r = 0; r < sample; ++r)
                if (c < rows[r].Cells.size())
                    w = std::max(w, boldCell.horizontalAdvance(rows[r].Cells[c].Text) + 16);
            // Widths are kept between the column's given width and 420 pixels. For example, a need
            // of 500 becomes 420, and a need of 90 under a given 120 stays 120.
            fWorkArea->setColumnWidth(static_cast<int>(c), std::clamp(w, cols[c].Width, 420));
        }
    }
    fFilling = false;
    RefreshLeftMenu();
}

void TcvcManager::NavigateTo(int aView) {
    // Out-of-range views, a busy manager, and the view already shown are ignored.
    if (aView < 0 || aView >= kBrowserViewCount || fBusy) return;
    if (fPath.Current() && fPath.Current()->Menu == aView) return;
    // The panel shows a record of the old view, so it goes before the path is replaced.
    if (OnHideECGPanel) OnHideECGPanel();
    fPath.Clear();
    // The path restarts as a single root node over the clinic's client, with no row to come back
    // to.
    fPath.AddPath(aView, Text(aView).toStdString(), &fCore->Client(), -1);
    RefreshPathCombo();
    FillWorkArea();
    // In Records and New, the first row in the order on screen becomes current and the list gets
    // the focus.
    if ((aView == bvRecords || aView == bvNew) && fModel->rowCount() > 0 && fWorkArea) {
        QModelIndex first = fProxy->index(0, 0);
        if (first.isValid()) {
            fWorkArea->setFocus();
            SelectRow(fProxy->mapToSource(first).row());
        }
    }
}

// Choosing bar entry i keeps nodes 0 to i. For example, on a three-node path, entry 0 returns to
// the root. The row that was selected when the user went deeper from there is then selected again.
void TcvcManager::PathSelect(int aIndex) {
    if (aIndex < 0 || aIndex >= fPath.Count()) return;
    fPath.SetCount(aIndex + 1);
    if (OnHideECGPanel) OnHideECGPanel();
    RefreshPathCombo();
    FillWorkArea();
    ApplyNodeSelection();
}

// Steps back one level and restores that level's selected row. At the root, it only redraws the
// bar and the rows.
void TcvcManager::BackSelect() {
    if (fBusy) return;
    if (fPath.Count() > 1) {
        fPath.SetCount(fPath.Count() - 1);
        if (OnHideECGPanel) OnHideECGPanel();
    }
    RefreshPathCombo();
    FillWorkArea();
    ApplyNodeSelection();
}

void TcvcManager::ApplyNodeSelection() {
    const TcvPath* node = fPath.Current();
    // SelectIndex is a source row, and it is skipped when the refilled rows no longer reach it.
    if (node && node->SelectIndex >= 0 && node->SelectIndex < fModel->rowCount()) SelectRow(node->SelectIndex);
}

void TcvcManager::ColumnClick(int aColumn) {
    TcvPath* node = fPath.Current();
    if (!node) return;
    // View column 0 is the row caption, which the sort order numbers -1, so view column c sorts
    // sub-item c-1.
    int k = aColumn - 1;
    // A second click on the same column reverses the order, while a new column starts with
    // SortOrde true. For example, clicking column 3 twice gives k=2 with true, then false.
    if (k == node->ColumnSortOrder.Column)
        node->ColumnSortOrder.SortOrde = !node->ColumnSortOrder.SortOrde;
    else
        node->ColumnSortOrder.SortOrde = true;
    node->ColumnSortOrder.Column = k;
    // Marks the order as the user's, so FillWorkArea keeps it on later refills.
    node->UserSorted = true;
    // The selection follows its row.
    const TcvObject* selected = SelectedRow() >= 0 ? fModel->Row(SelectedRow()).Object : nullptr;
    fFilling = true;
    fModel->SortBy(k, node->ColumnSortOrder);
    fFilling = false;
    if (selected) {
        int row = fModel->FindObject(selected);
        // fLastCurrent follows the selected object to the row it was sorted to.
        fLastCurrent = row;
    }
}

// Opens the selected row's object one level deeper in the Investigations view. The row is
// remembered in the parent node so that going back selects it again. Nothing happens without a
// selection.
void TcvcManager::OpenInvestigations() {
    int row = SelectedRow();
    if (row < 0) return;
    fPath.AddPath(bvInvestigations, Text(2).toStdString(), fModel->Row(row).Object, row);
    RefreshPathCombo();
    FillWorkArea();
}

// Like OpenInvestigations, but it opens the Records view and hides the record panel first.
void TcvcManager::OpenRecords() {
    int row = SelectedRow();
    if (row < 0) return;
    if (OnHideECGPanel) OnHideECGPanel();
    fPath.AddPath(bvRecords, Text(3).toStdString(), fModel->Row(row).Object, row);
    RefreshPathCombo();
    FillWorkArea();
}

void TcvcManager::WorkAreaDoubleClick() {
    // The left menu shows the current node's view.
    if (CurrentView() == bvPatients) OpenInvestigations();
    else if (CurrentView() == bvInvestigations) OpenRecords();
}

// Source rows of the selection, with the current row first and not repeated; the others follow in
// the selection model's order.
std::vector<int> TcvcManager::SelectedRows() const {
    std::vector<int> rows;
    if (!fWorkArea || !fWorkArea->selectionModel()) return rows;
    int current = SelectedRow();
    if (current >= 0) rows.push_back(current);
    for (const QModelIndex& i : fWorkArea->selectionModel()->selectedRows()) {
        int r = fProxy->mapToSource(i).row();
        if (r != current) rows.push_back(r);
    }
    return rows;
}

// Uses the current index when its row is selected, otherwise the first selected row. The result is
// mapped from the on-screen order to the model's row, or -1 when nothing is selected.
int TcvcManager::SelectedRow() const {
    if (!fWorkArea || !fWorkArea->selectionModel()) return -1;
    QModelIndex cur = fWorkArea->selectionModel()->currentIndex();
    if (!cur.isValid() || !fWorkArea->selectionModel()->isRowSelected(cur.row(), cur.parent())) {
        auto rows = fWorkArea->selectionModel()->selectedRows();
        if (rows.isEmpty()) return -1;
        cur = rows.first();
    }
    return fProxy->mapToSource(cur).row();
}

void TcvcManager::SelectRow(int aSourceRow) {
    if (!fWorkArea) return;
    // A source row that is hidden by the filter or out of range has no on-screen index and is
    // ignored.
    QModelIndex i = fProxy->mapFromSource(fModel->index(aSourceRow, 0));
    if (!i.isValid()) return;
    // ClearAndSelect with Rows makes this row the only selection and the current one.
    fWorkArea->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fWorkArea->scrollTo(i);
}

void TcvcManager::OnCurrentRowChanged(int aPrevious, int aCurrent) {
    if (aPrevious == aCurrent) return;
    // The window is handed the old recording before a new row replaces it.
    if (aPrevious >= 0 && fECG && OnChangeECG) OnChangeECG(*fECG);
    fLastCurrent = aCurrent;
    // The view reports the new current row before it selects it: the row is
    // passed on, not read back from the selection.
    if (aCurrent >= 0) SelectRecordRow(aCurrent);
}

void TcvcManager::SelectRecord() { SelectRecordRow(SelectedRow()); }

// In the Records and New views, loads the row's recording from its file (named by recorder model,
// recorder number, record number and ".cvd") and shows it. A missing file, a missing recorder or a
// read failure leaves an empty object and hides the panel.
void TcvcManager::SelectRecordRow(int row) {
    int v = CurrentView();
    if (v != bvRecords && v != bvNew) return;
    if (row < 0 || row >= fModel->rowCount()) return;
    auto* rec = dynamic_cast<TRecObject*>(fModel->Row(row).Object);
    if (!rec) return;
    // QTimer::start restarts a running timer, so only a row that stays selected for the whole
    // interval is marked read.
    fRecTimer->start();
    auto ecg = std::make_unique<TcvECGObject>();
    bool loaded = false;
    if (TRegObject* reg = rec->Reg()) {
        try {
            auto file = fCore->Paths().RecordFile(reg->Model(), reg->RegNo(), rec->RecNo(), ".cvd");
            if (std::filesystem::exists(file)) {
                ecg->LoadFromFile(file.string());
                loaded = true;
            }
        } catch (const std::exception&) {
            // A recording that cannot be read shows no record view.
            ecg = std::make_unique<TcvECGObject>();
        }
    }
    if (loaded) {
        // The view switches to the new recording before the old one goes.
        auto old = std::move(fECG);
        fECG = std::move(ecg);
        if (OnShowECGPanel) OnShowECGPanel(*fECG);
    } else {
        // The view must not keep showing a recording that is destroyed.
        if (OnHideECGPanel) OnHideECGPanel();
        fECG = std::move(ecg);
    }
}

// Fires once per selection. When the selected record in Records or New is still new, it is marked
// read, and the rows and the left menu's count are redrawn.
void TcvcManager::OnRecTimer() {
    fRecTimer->stop();
    int v = CurrentView();
    if (v != bvRecords && v != bvNew) return;
    int row = SelectedRow();
    if (row < 0) return;
    auto* rec = dynamic_cast<TRecObject*>(fModel->Row(row).Object);
    if (!rec || rec->New() == 0) return;
    fCore->MarkRead(*rec);
    fModel->RefreshAll();
    RefreshLeftMenu();
}

} // namespace corvena
