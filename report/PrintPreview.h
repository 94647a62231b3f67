#pragma once
#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/ReportContent.h"
#include "report/ReportLayout.h"

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QScrollArea;

namespace corvena {

class TcvECGObject;
class TRecObject;

// One strip of the preview: its picture and its selection frame. The
// picture is drawn when the strip is first shown and dropped when it is
// hidden, so a day-long recording's thousands of strips cost little.
class TStripImg : public QWidget {
    Q_OBJECT
public:
    using TRender = std::function<QImage(int aIndex)>;
    TStripImg(int aIndex, TRender aRender, QWidget* aParent);
    bool HasPicture() const { return !fImage.isNull(); }
    int Index() const { return fIndex; }
    bool Selected() const { return fSelected; }
    void SetSelected(bool aValue);

signals:
    void MouseDown(TStripImg* aStrip, Qt::MouseButton aButton, Qt::KeyboardModifiers aModifiers);
    void ContextMenu(TStripImg* aStrip, QPoint aGlobalPos);

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void mousePressEvent(QMouseEvent* aEvent) override;
    void contextMenuEvent(QContextMenuEvent* aEvent) override;
    void hideEvent(QHideEvent* aEvent) override;

private:
    int fIndex;
    TRender fRender;
    QImage fImage;
    bool fSelected = false;
};

// The print preview of a record: A4 pages at 96 pixels per inch with the
// report's header, the recording cut into numbered strips; the user picks
// scale and paper speed, pages, selects and deletes strips, then prints
// the rest or saves them as PDF.
class TDLGPrint : public QDialog {
    Q_OBJECT
public:
    explicit TDLGPrint(QWidget* aParent = nullptr);
    ~TDLGPrint() override;

    void SetECG(TcvECGObject* aECG);          // property ECG
    void SetRecor(const TRecObject* aRec);    // property Recor; may be null
    // The service's web address for the footer (the configuration's WebAddress).
    void SetWebAddress(std::string aAddress);

    // The state the window shows.
    int StripCount() const { return static_cast<int>(fStripList.size()); }
    // Strip numbers (from 0) left in the layout, in order.
    std::vector<int> StripIndexes() const;
    std::vector<int> SelectedStrips() const;
    int PageCount() const { return fPageCount; }
    int PageIndex() const { return FPageIndex; }
    // Strip numbers on page n (from 1).
    std::vector<int> StripsOnPage(int aPage) const;
    double Scale() const { return fScale; }
    double Rate() const { return fRate; }
    const QImage& HeadingImage() const { return fHeadingImage; }
    TStripImg* Strip(int aPosition) const { return fStripList[static_cast<std::size_t>(aPosition)]; }
    QScrollArea* ScrollBox() const { return fScrollBox; }
    QComboBox* ScaleBox() const { return CBScale; }
    QComboBox* RateBox() const { return CBRate; }
    QComboBox* PageBoxCombo() const { return PageBox; }
    QMenu* PopupMenu() const { return fPopup; }

    // Commands of the window's controls.
    void ShowPage(int aPage);
    void SelectAll();
    void DeleteSelected();
    // Writes the printed pages of the remaining strips to a PDF file.
    void SaveAsPdf(const QString& aFileName);

protected:
    void showEvent(QShowEvent* aEvent) override;
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void BuildLayout();
    QImage RenderStrip(int aIndex) const;
    void PlaceStripsOnPages();
    void RebuildPageBox();
    void DrawHeading(int aPage);
    const TReportContent& Content();
    void StripMouseDown(TStripImg* aStrip, Qt::MouseButton aButton, Qt::KeyboardModifiers aModifiers);
    void StripContextMenu(TStripImg* aStrip, QPoint aGlobalPos);
    void MoveSelection(int aDelta);
    void CBScaleChange(int aIndex);
    void CBRateChange(int aIndex);
    void PrintBtClick();
    void SaveBtClick();

    int32_t fStripInterval = 44;
    double fPPI = 96;
    double fScale = 1;
    double fRate = 25;
    int32_t fTopHeadingInfo = 0;
    std::vector<TStripImg*> fStripList;
    std::vector<TStripPlace> fPlaces; // beside fStripList
    TcvECGObject* FECG = nullptr;
    const TRecObject* FRec = nullptr;
    int FPageIndex = 1;
    int fPageCount = 1;
    int FStripsOnPage = 0;
    int FStripsOnFirstPage = 0;
    std::string fWebAddress;
    std::optional<TReportContent> fContent;
    QImage fHeadingImage;
    bool fShown = false;

    QComboBox* PageBox = nullptr;
    QComboBox* CBScale = nullptr;
    QComboBox* CBRate = nullptr;
    QPushButton* PrintBt = nullptr;
    QPushButton* SaveBt = nullptr;
    QPushButton* CancelBt = nullptr;
    QScrollArea* fScrollBox = nullptr;
    QWidget* Blank = nullptr;
    QLabel* Heading = nullptr;
    QMenu* fPopup = nullptr;
    QAction* ItemDel = nullptr;
    QAction* N1 = nullptr;
};

// Without a window: the printed pages of a record or a recording into a PDF
// file. The recording's beats must be in place; aRec may be null.
void WriteReportPdf(const std::string& aPdfPath, TcvECGObject& aECG, const TRecObject* aRec, float aScale, float aRate);
// The same with the footer's web address.
void WriteReportPdf(const std::string& aPdfPath, TcvECGObject& aECG, const TRecObject* aRec, float aScale, float aRate,
                    const std::string& aWebAddress);

} // namespace corvena
