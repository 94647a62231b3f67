#pragma once
#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <vector>

#include "app/BrowserRows.h"

namespace corvena {

// The work area's rows of the current view. The rows point at the clinic's
// objects; an unread mark is read from the record itself, so marking a
// record read needs no refill.
class TBrowserModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ObjectRole = Qt::UserRole + 1;  // TcvObject*
    static constexpr int UnreadRole = Qt::UserRole + 2;  // bool: a record with New = 1
    static constexpr int RowIndexRole = Qt::UserRole + 3;

    explicit TBrowserModel(QObject* aParent = nullptr);

    void SetView(int aView, std::vector<TBrowserColumn> aColumns, std::vector<TBrowserRow> aRows);
    int View() const { return fView; }
    const std::vector<TBrowserColumn>& Columns() const { return fColumns; }
    const std::vector<TBrowserRow>& Rows() const { return fRows; }
    const TBrowserRow& Row(int i) const { return fRows.at(static_cast<std::size_t>(i)); }
    // Sorts by sub-item k under the order.
    void SortBy(int k, const TColumnSortOrder& aOrder);
    // Replaces one row (after its object changed).
    void ReplaceRow(int i, TBrowserRow aRow);
    // Every row repainted (unread marks changed).
    void RefreshAll();
    int FindObject(const TcvObject* aObject) const;
    void SetIcons(QIcon aFinger, QIcon aCable) {
        fFingerIcon = std::move(aFinger);
        fCableIcon = std::move(aCable);
    }

    int rowCount(const QModelIndex& aParent = {}) const override;
    int columnCount(const QModelIndex& aParent = {}) const override;
    QVariant data(const QModelIndex& aIndex, int aRole) const override;
    QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override;

private:
    int fView = -1;
    std::vector<TBrowserColumn> fColumns;
    std::vector<TBrowserRow> fRows;
    QIcon fFingerIcon, fCableIcon;
};

// Draws unread records in bold.
class TBrowserRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Public so that what a row is drawn with can be checked.
    void initStyleOption(QStyleOptionViewItem* aOption, const QModelIndex& aIndex) const override;
};

} // namespace corvena
