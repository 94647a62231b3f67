/*
 * Serves one view's columns and rows to Qt item views. SetView swaps in a whole view under a model
 * reset, and SortBy reorders the rows in place through SortRows between layout signals. ReplaceRow
 * and RefreshAll announce changes to one row or to all rows. data() maps each role onto a row's
 * cells, icon index or object pointer, and reads the unread state from the record at call time;
 * TBrowserRowDelegate turns that state into a bold font.
 */
#include "app/BrowserModel.h"

#include "client/cvcClient.h"

namespace corvena {

TBrowserModel::TBrowserModel(QObject* aParent) : QAbstractTableModel(aParent) {}

void TBrowserModel::SetView(int aView, std::vector<TBrowserColumn> aColumns, std::vector<TBrowserRow> aRows) {
    // The reset makes attached views and the proxy drop every index, since the row and column
    // counts may both change.
    beginResetModel();
    fView = aView;
    fColumns = std::move(aColumns);
    fRows = std::move(aRows);
    endResetModel();
}

void TBrowserModel::SortBy(int k, const TColumnSortOrder& aOrder) {
    emit layoutAboutToBeChanged();
    SortRows(fRows, k, aOrder);
    emit layoutChanged();
}

void TBrowserModel::ReplaceRow(int i, TBrowserRow aRow) {
    // An index out of range is ignored and no signal is sent.
    if (i < 0 || i >= rowCount()) return;
    fRows[static_cast<std::size_t>(i)] = std::move(aRow);
    emit dataChanged(index(i, 0), index(i, columnCount() - 1));
}

void TBrowserModel::RefreshAll() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Matches by pointer identity and returns the first matching row, or -1 when no row holds the
// object.
int TBrowserModel::FindObject(const TcvObject* aObject) const {
    for (std::size_t i = 0; i < fRows.size(); ++i)
        if (fRows[i].Object == aObject) return static_cast<int>(i);
    return -1;
}

int TBrowserModel::rowCount(const QModelIndex& aParent) const {
    return aParent.isValid() ? 0 : static_cast<int>(fRows.size());
}

int TBrowserModel::columnCount(const QModelIndex& aParent) const {
    return aParent.isValid() ? 0 : static_cast<int>(fColumns.size());
}

QVariant TBrowserModel::data(const QModelIndex& aIndex, int aRole) const {
    if (!aIndex.isValid() || aIndex.row() >= rowCount() || aIndex.column() >= columnCount()) return {};
    const TBrowserRow& row = fRows[static_cast<std::size_t>(aIndex.row())];
    std::size_t c = static_cast<std::size_t>(aIndex.column());
    switch (aRole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // A row with fewer cells than columns shows empty text in the missing columns.
        QString text = c < row.Cells.size() ? row.Cells[c].Text : QString();
        // Text made only of whitespace is displayed as empty and gives no tooltip.
        if (aRole == Qt::ToolTipRole && text.trimmed().isEmpty()) return {};
        return text.trimmed().isEmpty() ? QString() : text;
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(fColumns[c].Align);
    case Qt::DecorationRole:
        // Only column 0 carries an icon; the default ImageIndex of -1 shows none.
        if (c == 0 && row.ImageIndex == 0) return fFingerIcon;
        if (c == 0 && row.ImageIndex == 1) return fCableIcon;
        return {};
    case ObjectRole: return QVariant::fromValue(static_cast<void*>(row.Object));
    case RowIndexRole: return aIndex.row();
    case UnreadRole: {
        // Outside the two record views nothing is bold, even on a record row.
        if (fView != bvRecords && fView != bvNew) return false;
        auto* rec = dynamic_cast<const TRecObject*>(row.Object);
        return rec && rec->New() == 1;
    }
    default: return {};
    }
}

QVariant TBrowserModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
    if (aOrientation != Qt::Horizontal || aSection < 0 || aSection >= columnCount()) return {};
    if (aRole == Qt::DisplayRole) return fColumns[static_cast<std::size_t>(aSection)].Caption;
    if (aRole == Qt::TextAlignmentRole) return QVariant::fromValue(fColumns[static_cast<std::size_t>(aSection)].Align);
    return {};
}

void TBrowserRowDelegate::initStyleOption(QStyleOptionViewItem* aOption, const QModelIndex& aIndex) const {
    QStyledItemDelegate::initStyleOption(aOption, aIndex);
    // The index here belongs to the proxy, which forwards the role to the source model's data().
    if (aIndex.data(TBrowserModel::UnreadRole).toBool()) aOption->font.setBold(true);
}

} // namespace corvena
