// The small control classes the display panels are built from.
#include <QMouseEvent>
#include <QPainter>

#include "display/cvGraphs.h"
#include "ecg/cvECGObject.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// The class name as messages show it, without the namespace.
std::string ClassName(const QObject& aObject) {
    // A class named corvena::ThxTimeControl reads as ThxTimeControl, and a name without :: is
    // returned whole.
    std::string n = aObject.metaObject()->className();
    const auto p = n.rfind("::");
    return p == std::string::npos ? n : n.substr(p + 2);
}

} // namespace

ThxBaseControl::ThxBaseControl(QWidget* aParent) : QWidget(aParent) {
    // The control paints its whole area itself, so Qt does not erase the background before each
    // paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThxBaseControl::UpdateView() { update(); }

ThxCustomControl::ThxCustomControl(QWidget* aParent) : QWidget(aParent) {}

void ThxCustomControl::CreateIndent() { fIndentCreated = true; }

void ThxCustomControl::SetIndent(int aWidth) {
    // Negative widths clamp to 0, and the children are laid out again at once.
    fIndentWidth = std::max(0, aWidth);
    LayoutChildren();
}

// The client area excludes the left indent.
QRect ThxCustomControl::ClientRect() const { return rect().adjusted(fIndentWidth, 0, 0, 0); }

void ThxCustomControl::resizeEvent(QResizeEvent* aEvent) {
    QWidget::resizeEvent(aEvent);
    // A subclass that forgot its indent would lay out over the left edge.
    if (!fIndentCreated)
        throw EcvError("\"" + ClassName(*this) +
                       ".Resize\": Warning: Did not called \"ThxCustomControl.CreateIndent\"");
    LayoutChildren();
}

ThxMarkerBaseControl::ThxMarkerBaseControl(QWidget* aParent) : ThxBaseControl(aParent) {}

void ThxMarkerBaseControl::SetMarkerTimeCount(int32_t aTimeCount) {
    ThxTimeControl* tp = GetTimePanel();
    // A missing time panel throws even when the count is unchanged.
    if (!tp) throw EcvError(ClassName(*this) + ".SetMarkerTimeCount: TimePanel=nil");
    if (aTimeCount == fMarkerTimeCount) return;
    fMarkerTimeCount = aTimeCount;
    // The count is stored first; MoveMarker then repaints only when the x position actually
    // changes.
    MoveMarker(tp->GetXPosByTimeCount(aTimeCount));
}

void ThxMarkerBaseControl::MoveMarker(int aX) {
    if (aX == fMarkerPosition) return;
    // Only the two one-pixel columns (and the ticks beside them) are repainted.
    const int old = fMarkerPosition;
    fMarkerPosition = aX;
    if (old >= 0) update(QRect(old - 1, 0, 3, height()));
    update(QRect(aX - 1, 0, 3, height()));
}

void ThxMarkerBaseControl::DrawMarker(QPainter& aPainter) const {
    // Nothing is drawn without a time panel, while the marker is hidden, or while the position is
    // still unset (negative).
    if (!GetTimePanel() || height() < 1 || !fMarkerVisible || fMarkerPosition < 0) return;
    // Exclusive-or against the marker colour, so the marker shows on any shading.
    aPainter.save();
    aPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor c(250, 191, 0);
    // Draws the one-pixel line plus two single-pixel ticks beside it, four pixels above the bottom
    // edge.
    aPainter.fillRect(QRect(fMarkerPosition, 0, 1, height()), c);
    aPainter.fillRect(QRect(fMarkerPosition - 1, height() - 4, 1, 1), c);
    aPainter.fillRect(QRect(fMarkerPosition + 1, height() - 4, 1, 1), c);
    aPainter.restore();
}

void ThxMarkerBaseControl::ScrubTo(int aX) {
    ThxTimeControl* tp = GetTimePanel();
    if (!tp) return;
    // The current flag is set before the time count, and a negative time clamps to 0.
    tp->SetCurrentBoolean(true);
    tp->SetCurrentTimeCount(std::max(0, tp->GetTimeCountByXPos(aX)));
}

void ThxMarkerBaseControl::mousePressEvent(QMouseEvent* aEvent) {
    if (aEvent->button() != Qt::LeftButton) return;
    // Any left press starts sliding, but the first scrub happens only inside the control; later
    // moves scrub wherever the pointer goes.
    fSliding = true;
    const QPoint p = aEvent->position().toPoint();
    if (rect().contains(p)) ScrubTo(p.x());
}

void ThxMarkerBaseControl::mouseMoveEvent(QMouseEvent* aEvent) {
    if (fSliding) ScrubTo(aEvent->position().toPoint().x());
}

void ThxMarkerBaseControl::mouseReleaseEvent(QMouseEvent*) { fSliding = false; }

// A double-click also ends sliding.
void ThxMarkerBaseControl::mouseDoubleClickEvent(QMouseEvent*) { fSliding = false; }

ThxTimeBasedControl::ThxTimeBasedControl(QWidget* aParent) : ThxCustomControl(aParent) {}

ThxTimeBasedControl::~ThxTimeBasedControl() {
    // Unregisters so the time panel keeps no pointer to a destroyed control.
    if (fTimePanel) fTimePanel->RemoveTimeBasedControl(this);
}

void ThxTimeBasedControl::SetTimePanel(ThxTimeControl* aTimePanel) {
    // The same panel returns early, so a control is never registered twice; the old panel is left
    // before the new one is joined.
    if (fTimePanel == aTimePanel) return;
    if (fTimePanel) fTimePanel->RemoveTimeBasedControl(this);
    fTimePanel = aTimePanel;
    if (fTimePanel) fTimePanel->AddTimeBasedControl(this);
}

void ThxTimeBasedControl::ForgetTimePanel() {
    // Drops the pointer without calling RemoveTimeBasedControl on the panel, then repaints.
    fTimePanel = nullptr;
    update();
}

TcvECGObject* ThxTimeBasedControl::ECG() const { return fTimePanel ? fTimePanel->ECG() : nullptr; }

// Without a panel, the rate falls back to 125.
int32_t ThxTimeBasedControl::MeasFreq() const { return fTimePanel ? fTimePanel->MeasFreq() : 125; }

bool ThxTimeBasedControl::IsLockChangeTimeCount() const { return fTimePanel && fTimePanel->IsLocked(); }

ThxTimeOwnerControl::ThxTimeOwnerControl(ThxTimeBasedControl* aOwner, QWidget* aParent)
    : ThxBaseControl(aParent), fOwner(aOwner) {}

ThxTimeControl& ThxTimeOwnerControl::TimePanel() const {
    // Throws rather than returning null. ECG checks HasTimePanel first, but MeasFreq does not, so
    // MeasFreq throws when there is no panel.
    if (!HasTimePanel()) throw EcvError(ClassName(*this) + " has no time panel or owner");
    return *fOwner->TimePanel();
}

TcvECGObject* ThxTimeOwnerControl::ECG() const { return HasTimePanel() ? TimePanel().ECG() : nullptr; }

int32_t ThxTimeOwnerControl::MeasFreq() const { return TimePanel().MeasFreq(); }

int ThxTimeOwnerControl::ChannelCount() const {
    TcvECGObject* e = ECG();
    return e ? e->REG_ChannelCount() : 0;
}

ThxTimeNotifier* ThxTimeNotifierList::Add(const std::string& aName, TOnChangeTimeCountEvent aEvent) {
    auto n = std::make_unique<ThxTimeNotifier>();
    n->fName = aName;
    n->fOnChangeTimeCount = std::move(aEvent);
    fItems.push_back(std::move(n));
    // Each notifier is held by a unique_ptr, so the returned pointer stays valid while the list
    // keeps it, even when fItems reallocates.
    return fItems.back().get();
}

ThxChannelNotifier* ThxChannelNotifierList::Add(const std::string& aName, TOnChangeChannelEvent aEvent) {
    auto n = std::make_unique<ThxChannelNotifier>();
    n->fName = aName;
    n->fOnChangeChannel = std::move(aEvent);
    fItems.push_back(std::move(n));
    return fItems.back().get();
}

} // namespace corvena
