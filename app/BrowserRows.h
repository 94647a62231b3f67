#pragma once
#include <QString>
#include <Qt>
#include <functional>
#include <vector>

#include "app/ClientPath.h"
#include "util/DateTime.h"

class QLocale;

namespace corvena {

class TcvObject;
class TClientObject;
class TRecObject;

// One cell of the work area. Date cells keep their value beside the text,
// so that sorting goes by the date and not by the locale's way of writing it.
struct TBrowserCell {
    QString Text;
    bool IsDate = false;
    TDateTime Date = 0; // 0: no date
};

// One row: the caption (cell 0) and its sub-items (cells 1...).
struct TBrowserRow {
    TcvObject* Object = nullptr;
    int ImageIndex = -1; // record icon: 0 finger electrodes, 1 cable
    std::vector<TBrowserCell> Cells;
};

struct TBrowserColumn {
    QString Caption;
    int Width = 100;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
};

using TTextFn = std::function<QString(int aConst)>;

// The columns of a view, captions from the constant list.
std::vector<TBrowserColumn> ViewColumns(int aView, const TTextFn& aText);

// The rows the node lists, in list order.
std::vector<TBrowserRow> ViewRows(TClientObject& aClient, const TcvPath& aNode, const TTextFn& aText,
                                  const QLocale& aLocale);
// A record's row (also used to refresh it after a change).
TBrowserRow RecordRow(const TRecObject& aRec, const QLocale& aLocale);

// The sort a node starts with after its rows were filled.
TColumnSortOrder InitialSort(int aView);

// Compares cell k (-1: the caption) of two rows under the node's sort
// order: negative when a goes first.
int CompareRows(const TBrowserRow& a, const TBrowserRow& b, int k, const TColumnSortOrder& aOrder);
// The comparison of two cells before the order's reversal.
int CompareCells(const TBrowserCell& a, const TBrowserCell& b);

// Sorts stably by sub-item k under the order.
void SortRows(std::vector<TBrowserRow>& aRows, int k, const TColumnSortOrder& aOrder);

// A person's name as the lists show it: last, first, middle.
QString PersonName(const std::string& aLast, const std::string& aFirst, const std::string& aMiddle);

} // namespace corvena
