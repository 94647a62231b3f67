/*
 * Provides the print preview dialog: an A4-sized white panel shows one report page, with its
 * heading drawn as an image and ECG strips laid out as child widgets. On first show, BuildLayout
 * makes one TStripImg per strip, PlaceStripsOnPages assigns each strip a page and a top position,
 * and ShowPage makes only that page's strips visible and redraws the heading. fStripList and
 * fPlaces are index-parallel, so after any change to fStripList, PlaceStripsOnPages must run
 * before ShowPage or StripsOnPage is used. Strips render their image lazily and drop it when
 * hidden. The user can select, move through and delete strips with the mouse and keys, and Print
 * and Save as PDF pass the remaining strip indexes to PrintReport. Report texts are built once in
 * Content and cached until the ECG, record or web address changes.
 */
#include "report/PrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

#include "config/cvcConfig.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "report/PainterEcgCanvas.h"
#include "report/ReportPage.h"
#include "report/ReportPrinter.h"

namespace corvena {

namespace {

// The page panel: an A4 sheet at 96 pixels per inch.
constexpr int kBlankWidth = 794;
constexpr int kBlankHeight = 1128;
// Strip geometry inside the panel, in panel pixels: each strip starts 9 px from the left edge and
// is 721 px wide.
constexpr int kStripLeft = 9;
constexpr int kStripWidth = 721;
constexpr int kIndicatorLength = 50;
constexpr double kPreviewPPI = 96;

// Replaces the first two "%s" in aPattern with ConstText(aFirst) and ConstText(aSecond), in that
// order. Every pattern passed here contains exactly two.
QString Fill(const char* aPattern, int aFirst, int aSecond) {
    QString s = QString::fromUtf8(aPattern);
    s.replace(s.indexOf("%s"), 2, QString::fromStdString(ConstText(aFirst)));
    s.replace(s.indexOf("%s"), 2, QString::fromStdString(ConstText(aSecond)));
    return s;
}

// Sets the dots per metre to 96 / 0.0254 = 3779.5, rounded to 3780, so a QPainter on this image
// reports about 96 DPI. TcvPainterEcgCanvas reads that value, so millimetres map to the same scale
// as the 794 px wide panel.
QImage PreviewImage(int aWidth, int aHeight) {
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    const int dotsPerMetre = qRound(kPreviewPPI / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    return image;
}

} // namespace

// Holds the strip's number in the ECG and a callback that renders it. WA_OpaquePaintEvent is
// correct because paintEvent covers every pixel with the image and its border, so Qt can skip
// clearing the background.
TStripImg::TStripImg(int aIndex, TRender aRender, QWidget* aParent)
    : QWidget(aParent), fIndex(aIndex), fRender(std::move(aRender)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Dropping the image when the strip is hidden means only the shown page's strips keep pixel
// buffers. The image is rendered again on the next paint.
void TStripImg::hideEvent(QHideEvent* aEvent) {
    fImage = QImage();
    QWidget::hideEvent(aEvent);
}

// The widget is repainted only when the value really changes.
void TStripImg::SetSelected(bool aValue) {
    if (fSelected == aValue) return;
    fSelected = aValue;
    update();
}

// The image is rendered on the first paint after creation or after the strip was hidden. The
// border is drawn black when selected and white otherwise, so an unselected strip blends into the
// white page.
void TStripImg::paintEvent(QPaintEvent*) {
    if (fImage.isNull() && fRender) fImage = fRender(fIndex);
    QPainter p(this);
    p.drawImage(0, 0, fImage);
    p.setPen(fSelected ? Qt::black : Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

// The signal goes to TDLGPrint::StripMouseDown before the base class handles the press.
void TStripImg::mousePressEvent(QMouseEvent* aEvent) {
    emit MouseDown(this, aEvent->button(), aEvent->modifiers());
    QWidget::mousePressEvent(aEvent);
}

void TStripImg::contextMenuEvent(QContextMenuEvent* aEvent) { emit ContextMenu(this, aEvent->globalPos()); }

TDLGPrint::TDLGPrint(QWidget* aParent) : QDialog(aParent), fWebAddress(TcvcConfig::kDefaultWebAddress) {
    setObjectName("DLGPrint");
    setWindowTitle("Print preview");

    auto* bar = new QHBoxLayout;
    auto* showLabel = new QLabel("Show:", this);
    showLabel->setObjectName("Label1");
    PageBox = new QComboBox(this);
    PageBox->setObjectName("PageBox");
    PageBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* prevBt = new QToolButton(this);
    prevBt->setObjectName("PrevBt");
    prevBt->setText("<");
    auto* nextBt = new QToolButton(this);
    nextBt->setObjectName("NextBt");
    nextBt->setText(">");
    auto* scaleLabel = new QLabel("Scale", this);
    scaleLabel->setObjectName("Label2");
    CBScale = new QComboBox(this);
    CBScale->setObjectName("CBScale");
    auto* rateLabel = new QLabel("Rate", this);
    rateLabel->setObjectName("Label3");
    CBRate = new QComboBox(this);
    CBRate->setObjectName("CBRate");
    PrintBt = new QPushButton("Print...", this);
    PrintBt->setObjectName("PrintBt");
    PrintBt->setDefault(true);
    SaveBt = new QPushButton("Save as PDF...", this);
    SaveBt->setObjectName("SaveBt");
    CancelBt = new QPushButton("Close", this);
    CancelBt->setObjectName("CancelBt");
    for (QWidget* wd : std::initializer_list<QWidget*>{showLabel, PageBox, prevBt, nextBt, scaleLabel, CBScale,
                                                       rateLabel, CBRate})
        bar->addWidget(wd);
    bar->addStretch(1);
    bar->addWidget(PrintBt);
    bar->addWidget(SaveBt);
    bar->addWidget(CancelBt);

    // Each item's data holds the factor that CBScaleChange and CBRateChange read. The signals are
    // connected further down, so choosing index 1 here calls no handler, and fScale and fRate keep
    // their initial values.
    CBScale->addItem(Fill("5 %s/%s", 251, 252), 0.5);
    CBScale->addItem(Fill("10 %s/%s", 251, 252), 1.0);
    CBScale->addItem(Fill("20 %s/%s", 251, 252), 2.0);
    CBScale->setCurrentIndex(1);
    CBRate->addItem(Fill("12,5 %s/%s", 251, 253), 12.5);
    CBRate->addItem(Fill("25 %s/%s", 251, 253), 25.0);
    CBRate->addItem(Fill("50 %s/%s", 251, 253), 50.0);
    CBRate->setCurrentIndex(1);

    fScrollBox = new QScrollArea(this);
    fScrollBox->setObjectName("ScrollBox");
    fScrollBox->setFocusPolicy(Qt::StrongFocus);
    fScrollBox->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fScrollBox->verticalScrollBar()->setSingleStep(100);
    // The page panel is fixed at the sheet's pixel size. Heading covers all of it and shows the
    // rendered heading image. Strips are created later as children of Blank, so they stack above
    // Heading.
    Blank = new QWidget;
    Blank->setObjectName("Blank");
    Blank->setFixedSize(kBlankWidth, kBlankHeight);
    Blank->setAutoFillBackground(true);
    QPalette pal = Blank->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Blank->setPalette(pal);
    Heading = new QLabel(Blank);
    Heading->setObjectName("Heading");
    Heading->setGeometry(0, 0, kBlankWidth, kBlankHeight);
    fScrollBox->setWidget(Blank);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(fScrollBox, 1);

    fPopup = new QMenu(this);
    fPopup->setObjectName("PopupMenu1");
    ItemDel = fPopup->addAction("Delete");
    ItemDel->setObjectName("ItemDel");
    N1 = fPopup->addAction("Select all");
    N1->setObjectName("N1");
    connect(ItemDel, &QAction::triggered, this, [this] { DeleteSelected(); });
    connect(N1, &QAction::triggered, this, [this] { SelectAll(); });

    connect(CBScale, &QComboBox::currentIndexChanged, this, &TDLGPrint::CBScaleChange);
    connect(CBRate, &QComboBox::currentIndexChanged, this, &TDLGPrint::CBRateChange);
    // activated fires only on a user choice. Its index is 0-based while pages are 1-based.
    connect(PageBox, &QComboBox::activated, this, [this](int i) { ShowPage(i + 1); });
    connect(prevBt, &QToolButton::clicked, this, [this] {
        if (FPageIndex > 1) ShowPage(FPageIndex - 1);
    });
    connect(nextBt, &QToolButton::clicked, this, [this] {
        if (fPageCount > 1 && FPageIndex < fPageCount) ShowPage(FPageIndex + 1);
    });
    connect(PrintBt, &QPushButton::clicked, this, &TDLGPrint::PrintBtClick);
    connect(SaveBt, &QPushButton::clicked, this, &TDLGPrint::SaveBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &QDialog::reject);

    // The scroll box's keys and wheel are the preview's own.
    fScrollBox->installEventFilter(this);
    fScrollBox->viewport()->installEventFilter(this);

    // The window fills the available screen height minus 100 px, but is never shorter than 400 px.
    // It falls back to 676 px when there is no screen.
    const QScreen* screen = QApplication::primaryScreen();
    const int height = screen ? std::max(400, screen->availableGeometry().height() - 100) : 676;
    resize(836, height);
}

TDLGPrint::~TDLGPrint() = default;

// Changing the ECG discards the cached texts. Before the first show nothing is rebuilt here,
// because showEvent builds the layout then.
void TDLGPrint::SetECG(TcvECGObject* aECG) {
    FECG = aECG;
    fContent.reset();
    if (fShown) BuildLayout();
}

void TDLGPrint::SetRecor(const TRecObject* aRec) {
    FRec = aRec;
    fContent.reset();
    if (fShown) BuildLayout();
}

// Only the cache is cleared. The new address appears the next time Content is built, for example
// on the next heading draw or print.
void TDLGPrint::SetWebAddress(std::string aAddress) {
    fWebAddress = std::move(aAddress);
    fContent.reset();
}

// The texts are built on first use and then reused, so their PrintedAt is the time of that first
// build. SaveAsPdf refreshes it for its own copy. FECG must be set before this is called.
const TReportContent& TDLGPrint::Content() {
    if (!fContent) fContent = MakeReportContent(*FECG, FRec, fWebAddress, NowLocal());
    return *fContent;
}

std::vector<int> TDLGPrint::StripIndexes() const {
    std::vector<int> out;
    for (const TStripImg* s : fStripList) out.push_back(s->Index());
    return out;
}

std::vector<int> TDLGPrint::SelectedStrips() const {
    std::vector<int> out;
    for (const TStripImg* s : fStripList)
        if (s->Selected()) out.push_back(s->Index());
    return out;
}

// Looks up each strip's page by its position in fPlaces, which must have been rebuilt after the
// last change to fStripList.
std::vector<int> TDLGPrint::StripsOnPage(int aPage) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < fStripList.size(); ++i)
        if (fPlaces[i].Page == aPage) out.push_back(fStripList[i]->Index());
    return out;
}

// Only the first show builds the layout. Showing the dialog again keeps the current page, the
// strips and their selection.
void TDLGPrint::showEvent(QShowEvent* aEvent) {
    QDialog::showEvent(aEvent);
    if (fShown) return;
    fShown = true;
    fPPI = kPreviewPPI;
    FPageIndex = 1;
    BuildLayout();
    fScrollBox->setFocus();
}

// The page is redrawn from scratch on a white image. For page 1, the y returned by DrawReportPage
// is stored as fTopHeadingInfo, which PlaceStripsOnPages uses as the first strip's lower bound.
// For this reason BuildLayout draws page 1 before placing any strips.
void TDLGPrint::DrawHeading(int aPage) {
    fHeadingImage = PreviewImage(kBlankWidth, kBlankHeight);
    if (FECG) {
        QPainter p(&fHeadingImage);
        const int32_t y = DrawReportPage(p, {fPPI, kBlankWidth, kBlankHeight}, Content(), *FECG, aPage);
        if (aPage == 1) fTopHeadingInfo = y;
    }
    Heading->setPixmap(QPixmap::fromImage(fHeadingImage));
}

// Every strip is deleted and created again, so all selections and deletions are lost whenever the
// ECG, record, scale or rate changes.
void TDLGPrint::BuildLayout() {
    for (TStripImg* s : fStripList) delete s;
    fStripList.clear();
    fPlaces.clear();
    if (!FECG) {
        DrawHeading(1);
        RebuildPageBox();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t channels = FECG->REG_ChannelCount();
    fStripInterval = StripIntervalMm(channels);
    const int32_t count = corvena::StripCount(*FECG, fRate);
    DrawHeading(1);
    // The number of strips that fit on a page follows from the sheet height in millimetres. For
    // example, 1128 × 25.4 / 96 = 298.45 mm; minus 22 mm that leaves 276.45 mm, which with a 40 mm
    // strip interval gives 6.
    FStripsOnPage = static_cast<int>((kBlankHeight * 25.4 / fPPI - 12 - 10) / fStripInterval);
    for (int32_t i = 0; i < count; ++i) {
        // Strips start hidden. The render callback captures this and is called only during a
        // strip's paintEvent, which happens while the dialog exists.
        auto* strip = new TStripImg(i, [this](int aIndex) { return RenderStrip(aIndex); }, Blank);
        strip->hide();
        strip->setObjectName(QString("Strip%1").arg(i + 1));
        connect(strip, &TStripImg::MouseDown, this, &TDLGPrint::StripMouseDown);
        connect(strip, &TStripImg::ContextMenu, this, &TDLGPrint::StripContextMenu);
        fStripList.push_back(strip);
    }
    PlaceStripsOnPages();
    // This keeps the current page inside 1 … fPageCount. If fPageCount is 0, the result is 0, and
    // ShowPage(0) then does nothing.
    FPageIndex = std::min(std::max(FPageIndex, 1), fPageCount);
    RebuildPageBox();
    ShowPage(FPageIndex);
    QApplication::restoreOverrideCursor();
}

// The image is h + 1 pixels tall and the ECG is drawn in the rectangle from (1, 1) to (kStripWidth
// − 1, h), leaving a one-pixel edge. Strip aIndex covers the time counts from aIndex × L to
// (aIndex + 1) × L; for example, index 2 starts at 2L.
QImage TDLGPrint::RenderStrip(int aIndex) const {
    const int32_t h = PreviewStripHeight(FECG->REG_ChannelCount());
    const int32_t L = StripLengthTimeCounts(FECG->REG_MeasFreq(), fRate);
    QImage image = PreviewImage(kStripWidth, h + 1);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    TcvPainterEcgCanvas canvas(p);
    FECG->DrawECG({1, 1, kStripWidth - 1, h}, canvas, kIndicatorLength, aIndex * L, L, fScale, fRate);
    canvas.SetFont("Arial", 8, false);
    canvas.SetTextColor({0, 0, 0});
    canvas.Text(0, 5, ConstText(121) + " " + std::to_string(aIndex + 1));
    return image;
}

// Places strips by their position in fStripList, not by their Index. After a deletion, the
// remaining strips therefore close up the gaps. The bottom limit is 10 mm at 96 DPI, about 38 px,
// above the sheet's lower edge.
void TDLGPrint::PlaceStripsOnPages() {
    const int32_t channels = FECG ? FECG->REG_ChannelCount() : 1;
    const int32_t h = PreviewStripHeight(channels);
    // A strip stays above the footer's rule, 10 mm from the sheet's bottom.
    fPlaces = PlaceStrips(static_cast<int32_t>(fStripList.size()), h, fStripInterval, fPPI, fTopHeadingInfo,
                          kBlankHeight - MmToPx(10, fPPI));
    fPageCount = PageCountOf(fPlaces);
    FStripsOnFirstPage = static_cast<int>(std::count_if(fPlaces.begin(), fPlaces.end(),
                                                        [](const TStripPlace& p) { return p.Page == 1; }));
    for (std::size_t i = 0; i < fStripList.size(); ++i)
        fStripList[i]->setGeometry(kStripLeft, fPlaces[i].Top, kStripWidth, h + 1);
}

void TDLGPrint::RebuildPageBox() {
    PageBox->clear();
    // Items are added in page order, so item n − 1 stands for page n, which is the mapping
    // ShowPage and the activated handler rely on.
    for (int n = 1; n <= fPageCount; ++n) PageBox->addItem(QString::fromStdString(ConstText(137)) + " " + QString::number(n));
    // The bar is laid out before the pages are known: keep the longest page name whole.
    PageBox->setMinimumWidth(PageBox->sizeHint().width());
}

// Out-of-range pages are ignored. setCurrentIndex does not emit activated, so syncing the combo
// box here cannot call ShowPage again.
void TDLGPrint::ShowPage(int aPage) {
    if (aPage < 1 || aPage > fPageCount) return;
    FPageIndex = aPage;
    PageBox->setCurrentIndex(aPage - 1);
    for (std::size_t i = 0; i < fStripList.size(); ++i) fStripList[i]->setVisible(fPlaces[i].Page == aPage);
    DrawHeading(aPage);
}

void TDLGPrint::SelectAll() {
    for (TStripImg* s : fStripList) s->SetSelected(true);
}

// The strip that followed the last selected one in the old list cannot itself be selected, so it
// survives the deletion. The remaining strips keep their original Index, and printing uses exactly
// those.
void TDLGPrint::DeleteSelected() {
    // The strip after the last selected one is selected once they are gone.
    int lastSelected = -1;
    for (std::size_t i = 0; i < fStripList.size(); ++i)
        if (fStripList[i]->Selected()) lastSelected = static_cast<int>(i);
    if (lastSelected < 0) return;
    TStripImg* next = lastSelected + 1 < static_cast<int>(fStripList.size()) ? fStripList[lastSelected + 1] : nullptr;
    std::vector<TStripImg*> kept;
    for (TStripImg* s : fStripList) {
        if (s->Selected())
            delete s;
        else
            kept.push_back(s);
    }
    fStripList = std::move(kept);
    if (next) next->SetSelected(true);
    // The page box is rebuilt only when the page count changes, and the current page is pulled
    // back when it no longer exists.
    const int oldPages = fPageCount;
    PlaceStripsOnPages();
    if (fPageCount != oldPages) {
        RebuildPageBox();
        FPageIndex = std::min(FPageIndex, fPageCount);
    }
    ShowPage(FPageIndex);
}

// Moves from the last selected strip, or jumps to the first strip when none is selected. The
// target is clamped to the list: with 5 strips, the last one selected and aDelta +1, the selection
// stays on index 4. Any other selected strips are cleared, and the page is switched when the
// target lies elsewhere.
void TDLGPrint::MoveSelection(int aDelta) {
    if (fStripList.empty()) return;
    int at = -1;
    for (std::size_t i = 0; i < fStripList.size(); ++i)
        if (fStripList[i]->Selected()) at = static_cast<int>(i);
    const int target = at < 0 ? 0 : std::clamp(at + aDelta, 0, static_cast<int>(fStripList.size()) - 1);
    for (TStripImg* s : fStripList) s->SetSelected(false);
    fStripList[static_cast<std::size_t>(target)]->SetSelected(true);
    if (fPlaces[static_cast<std::size_t>(target)].Page != FPageIndex) ShowPage(fPlaces[static_cast<std::size_t>(target)].Page);
    fScrollBox->ensureWidgetVisible(fStripList[static_cast<std::size_t>(target)]);
}

// Ctrl toggles only the clicked strip. A plain click selects only the clicked strip, or clears
// everything when that strip was already the only one selected. Shift, Alt and other modifier
// combinations do nothing. Keypad is masked out so it does not block Ctrl.
void TDLGPrint::StripMouseDown(TStripImg* aStrip, Qt::MouseButton aButton, Qt::KeyboardModifiers aModifiers) {
    // Delete and Ctrl+A then reach the preview whatever had the focus.
    fScrollBox->setFocus(Qt::MouseFocusReason);
    if (aButton == Qt::MiddleButton) return;
    const std::vector<int> selected = SelectedStrips();
    // The right button keeps a selection for the pop-up menu.
    if (aButton == Qt::RightButton && !selected.empty()) return;
    const Qt::KeyboardModifiers mods = aModifiers & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        aStrip->SetSelected(!aStrip->Selected());
        return;
    }
    if (mods != Qt::NoModifier) return;
    const bool onlyThis = selected.size() == 1 && aStrip->Selected();
    for (TStripImg* s : fStripList) s->SetSelected(false);
    if (!onlyThis) aStrip->SetSelected(true);
}

void TDLGPrint::StripContextMenu(TStripImg*, QPoint aGlobalPos) {
    ItemDel->setEnabled(!SelectedStrips().empty());
    fPopup->popup(aGlobalPos);
}

// Filters both the scroll area and its viewport. The handled keys are consumed, so the scroll area
// never scrolls with the arrow keys. A without Ctrl and a lone Control press are swallowed too.
bool TDLGPrint::eventFilter(QObject* aWatched, QEvent* aEvent) {
    if (aEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(aEvent);
        switch (key->key()) {
        case Qt::Key_Control: return true;
        case Qt::Key_Up:
        case Qt::Key_Left: MoveSelection(-1); return true;
        case Qt::Key_Down:
        case Qt::Key_Right: MoveSelection(1); return true;
        case Qt::Key_Delete: DeleteSelected(); return true;
        case Qt::Key_A:
            if (key->modifiers() & Qt::ControlModifier) SelectAll();
            return true;
        default: break;
        }
    } else if (aEvent->type() == QEvent::Wheel && aWatched == fScrollBox->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(aEvent);
        QScrollBar* bar = fScrollBox->verticalScrollBar();
        // The wheel scrolls by half its angle delta: a standard notch of 120 moves the view 60 px.
        bar->setValue(bar->value() - wheel->angleDelta().y() / 2);
        return true;
    }
    return QDialog::eventFilter(aWatched, aEvent);
}

// Any scale or rate change rebuilds every strip at the new factor, but only after the first show.
void TDLGPrint::CBScaleChange(int aIndex) {
    fScale = CBScale->itemData(aIndex).toDouble();
    if (fShown) BuildLayout();
}

void TDLGPrint::CBRateChange(int aIndex) {
    fRate = CBRate->itemData(aIndex).toDouble();
    if (fShown) BuildLayout();
}

// Works on a copy of the cached texts and gives it a fresh PrintedAt, so the PDF shows the save
// time while the cache keeps its first-built time. Strips are printed in the order they appear in
// the list.
void TDLGPrint::SaveAsPdf(const QString& aFileName) {
    if (!FECG) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(aFileName);
    PrepareReportPrinter(printer);
    TReportContent content = Content();
    content.PrintedAt = MakeReportContent(*FECG, FRec, fWebAddress, NowLocal()).PrintedAt;
    std::vector<int32_t> strips;
    for (int i : StripIndexes()) strips.push_back(i);
    PrintReport(printer, *FECG, content, strips, fScale, fRate);
}

void TDLGPrint::PrintBtClick() {
    if (!FECG) return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // Clearing every option leaves the dialog with only the printer choice, so no page range or
    // selection can be asked for.
    dialog.setOptions({});
    if (dialog.exec() != QDialog::Accepted) return;
    PrepareReportPrinter(printer);
    // Errors from printing are shown in a message box instead of leaving the slot.
    try {
        std::vector<int32_t> strips;
        for (int i : StripIndexes()) strips.push_back(i);
        TReportContent content = Content();
        PrintReport(printer, *FECG, content, strips, fScale, fRate);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

void TDLGPrint::SaveBtClick() {
    if (!FECG) return;
    // The dialog title comes from the button's text with any accelerator "&" and the trailing
    // "..." removed. A name without a ".pdf" ending gets one added.
    QString name = QFileDialog::getSaveFileName(this, SaveBt->text().remove('&').remove("..."), QString(), "PDF (*.pdf)");
    if (name.isEmpty()) return;
    if (!name.endsWith(".pdf", Qt::CaseInsensitive)) name += ".pdf";
    try {
        SaveAsPdf(name);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

} // namespace corvena
