// Beat markers and calipers: geometry, hit areas, sliding and drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/AggCanvas.h"
#include "display/HX2Meas.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// A rectangle from its edges, right and bottom exclusive.
QRect Edges(int aLeft, int aTop, int aRight, int aBottom) { return QRect(aLeft, aTop, aRight - aLeft, aBottom - aTop); }
// The exclusive right edge, one more than QRect::right().
int RightOf(const QRect& r) { return r.left() + r.width(); }
int BottomOf(const QRect& r) { return r.top() + r.height(); }
// A half-open test: a point on the right or bottom edge is outside.
bool Contains(const QRect& r, int x, int y) { return x >= r.left() && x < RightOf(r) && y >= r.top() && y < BottomOf(r); }

constexpr TcvColor kBlack{0, 0, 0};
const char* const kSmallFont = "Small Fonts";

} // namespace

bool ThxMeasureObject::Focused() const {
    // Being last in the list is what makes a marker focused: Paint draws it last, and SearchByPos
    // finds it first.
    return fOwner && fOwner->Count() > 0 && fOwner->Items(fOwner->Count() - 1) == this;
}

void ThxMeasureObject::SetFocused(bool aValue) {
    // Only gaining focus does anything. The item is swapped with the last one, so the old last
    // item moves to this item's former index.
    if (!aValue || !fOwner || Focused()) return;
    fOwner->SwapItems(fOwner->IndexOf(this), fOwner->Count() - 1);
}

bool ThxMeasureObject::StartSliding(int x, int y) {
    // The area under the press picks the mode. A drag applies ExecSliding at once, so a beat lying
    // outside its SlideBounds snaps inside. A resize waits for the first move.
    fSlideMode = HitTest(x, y);
    fSliding = fSlideMode != idNone;
    if (fSlideMode == idDragArea) {
        fSlideOffset = QPoint(x, y) - Position();
        ExecSliding(x, y);
    } else if (fSliding) {
        fSlideOffset = QPoint(x, y) - ResizePoint();
    }
    return fSliding;
}

void ThxMeasureObject::ExecSliding(int x, int y) {
    const QRect b = SlideBounds();
    // The std::max keeps each clamp range from inverting. Example: beats at 100 and 120 px with a
    // 12 px gap give bounds 112 to 108 (width -4), so x is pinned to 112.
    x = std::clamp(x, b.left(), std::max(b.left(), RightOf(b)));
    y = std::clamp(y, b.top(), std::max(b.top(), BottomOf(b)));
    if (fSlideMode == idDragArea)
        SetPosition(QPoint(x, y) - fSlideOffset);
    else if (fSlideMode == idXResizeArea || fSlideMode == idYResizeArea)
        SetResizePoint(QPoint(x, y) - fSlideOffset);
}

void ThxMeasureObject::FinishSliding(int x, int y) {
    // The release point is applied while fSliding is still true, so beat markers still treat it as
    // a drag.
    ExecSliding(x, y);
    fSlideMode = idNone;
    fSliding = false;
}

ThxMeasureCursor ThxMeasureObject::CursorByArea(int x, int y, ThxMeasureCursor aDefault) const {
    switch (HitTest(x, y)) {
    case idDragArea: return mcCross;
    case idXResizeArea: return mcSizeHor;
    case idYResizeArea: return mcSizeVer;
    default: return aDefault;
    }
}

// Time caliper.

int ThxTimeMeasureObject::X2() const { return DelphiRound(fLengthTimeMS * fTimeToLengthCoef) + fXPos; }

int ThxTimeMeasureObject::Length() const { return std::abs(X2() - fXPos); }

QRect ThxTimeMeasureObject::Bounds() const {
    // A caliper of 30 px or less gets 15 px of margin on each side so it stays easy to grab.
    // Example: 200 ms at 0.08 px/ms is 16 px, giving bounds 46 px wide. The rectangle also reaches
    // 17 px below the ticks, over the label.
    const int a = Length() <= 30 ? 15 : 1;
    return Edges(fXPos - a, fYPos - fStickHeight - 1, fXPos + Length() + a, fYPos + fStickHeight + 17);
}

bool ThxTimeMeasureObject::StartSliding(int x, int y) {
    // Saving the left end lets SetResizePoint keep that end fixed while the pointer moves the
    // other one.
    fAnchorX = fXPos;
    return ThxMeasureObject::StartSliding(x, y);
}

void ThxTimeMeasureObject::SetResizePoint(QPoint aPoint) {
    // A zero or negative scale is ignored, which avoids dividing by zero.
    if (fTimeToLengthCoef <= 0) return;
    const int anchor = fSliding ? fAnchorX : fXPos;
    // Example: anchor 100, pointer at 60, 0.08 px/ms gives |60 - 100| / 0.08 = 500 ms. The caliper
    // now starts at 60, so dragging past the anchor flips it.
    fLengthTimeMS = DelphiRound(std::abs(aPoint.x() - anchor) / fTimeToLengthCoef);
    fXPos = std::min(anchor, aPoint.x());
    // Resizing also carries the caliper to the pointer's height.
    fYPos = aPoint.y();
}

ThxMeasureAreas ThxTimeMeasureObject::HitTest(int x, int y) const {
    if (!Contains(Bounds(), x, y)) return idNone;
    // Within 3 px of the right end is the resize handle; the rest of the bounds drags.
    return std::abs(x - X2()) <= 3 ? idXResizeArea : idDragArea;
}

void ThxTimeMeasureObject::Draw(TcvAggCanvas& c) {
    const int x2 = X2();
    c.SetPen(kBlack, 2);
    c.Line(fXPos + 1, fYPos, x2, fYPos);
    c.SetPen(kBlack, 1);
    for (int k = 0; k <= fStickCount + 1; ++k) {
        // Tick positions are rounded to whole pixels; the +0.5 centres each 1 px line on a pixel.
        // Example: one stick and a 40 px span give ticks at 0, 20 and 40.
        const double x = fXPos + DelphiRound(static_cast<double>(x2 - fXPos) * k / (fStickCount + 1)) + 0.5;
        c.Line(x, fYPos - fStickHeight, x, fYPos + fStickHeight);
    }
    c.SetFontPixels(kSmallFont, 10, false);
    c.SetTextColor(kBlack);
    const std::string text = std::to_string(fLengthTimeMS);
    const QRect b = Bounds();
    // The millisecond label is centred across Bounds, just below the ticks.
    c.Text(b.left() + (b.width() - c.TextWidth(text)) / 2, fYPos + fStickHeight, text);
}

// Voltage caliper.

int ThxVoltageMeasureObject::Y2() const { return fYPos - DelphiRound(fVoltageValue * fVoltageToLengthCoef); }

int ThxVoltageMeasureObject::Length() const { return std::abs(fYPos - Y2()); }

QRect ThxVoltageMeasureObject::Bounds() const {
    // The low and high ends are sorted first, because a negative value puts Y2 below fYPos.
    const int lo = std::min(fYPos, Y2()), hi = std::max(fYPos, Y2());
    const bool small = Length() <= 30;
    // A short caliper gets 15 px of vertical margin and 30 px of width; a longer one gets 1 px and
    // 40 px for its label.
    const int m = small ? 15 : 1, w = small ? 30 : 40;
    return Edges(fXPos - fStickHeight - 1, lo - m, fXPos + fStickHeight + w, hi + m);
}

void ThxVoltageMeasureObject::SetResizePoint(QPoint aPoint) {
    if (fVoltageToLengthCoef <= 0) return;
    // Example: base 200, pointer at y 160 and 20 px/mV give 2.0 mV; a pointer below the base gives
    // a negative value. The base fYPos stays; x follows the pointer.
    fVoltageValue = static_cast<float>(fYPos - aPoint.y()) / fVoltageToLengthCoef;
    fXPos = aPoint.x();
}

ThxMeasureAreas ThxVoltageMeasureObject::HitTest(int x, int y) const {
    if (!Contains(Bounds(), x, y)) return idNone;
    // Only a 7×7 square around the Y2 end at the caliper's x resizes.
    return std::abs(x - fXPos) <= 3 && std::abs(y - Y2()) <= 3 ? idYResizeArea : idDragArea;
}

std::string ThxVoltageMeasureObject::ValueText() const {
    char buf[32];
    // The sign is dropped. Trimming stops at the decimal point, so 1.250 shows "1.25", 10.000
    // shows "10" and 0 shows "0".
    std::snprintf(buf, sizeof buf, "%.3f", std::fabs(fVoltageValue));
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + fUnit;
}

void ThxVoltageMeasureObject::Draw(TcvAggCanvas& c) {
    const int y2 = Y2();
    const int lo = std::min(fYPos, y2), hi = std::max(fYPos, y2);
    const double xc = fXPos + 0.5;
    c.SetPen(fColor, 2);
    // The 2 px bar stops one pixel short of each end, leaving room for the end ticks.
    c.Line(xc, lo + 1, xc, hi - 1);
    c.SetPen(fColor, 1);
    for (int k = 0; k <= fStickCount + 1; ++k) {
        const double y = lo + DelphiRound(static_cast<double>(hi - lo) * k / (fStickCount + 1)) + 0.5;
        c.Line(fXPos - 3, y, fXPos + 4, y);
    }
    c.SetPen(kBlack, 1);
    // A short black tick marks the Y2 end, the resize handle.
    c.Line(fXPos - 1, y2 + 0.5, fXPos + 2, y2 + 0.5);
    c.SetFontPixels(kSmallFont, 10, false);
    c.SetTextColor(fColor);
    const QRect b = Bounds();
    // The label sits right of the bar, centred on the height of Bounds.
    c.Text(fXPos + fStickHeight, b.top() + (b.height() - c.TextHeight()) / 2, ValueText());
}

// Beat marker.

std::string ThxBeatMarkerObject::IDOf(uint8_t aBaseCode) {
    // Codes 8 to 10 show a blank letter, and any code not listed, 7 included, shows "?".
    switch (aBaseCode) {
    case 0: return "a";
    case 1: return "u";
    case 2: return "n";
    case 3: return "V";
    case 4: return "x";
    case 5: return "s";
    case 6: return "p";
    case 8: case 9: case 10: return " ";
    case 240: return "e";
    default: return "?";
    }
}

std::string ThxBeatMarkerObject::BigID() const {
    std::string s = ID();
    // Only the letters change; " " and "?" stay as they are.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// The +1 is undone by SetPosition. Example: 1000 ms at 0.08 px/ms is 80, so the marker is at x 81.
int ThxBeatMarkerObject::X() const { return DelphiRound(fTimeOffset_in_ms * static_cast<double>(fTimeToLengthCoef)) + 1; }

void ThxBeatMarkerObject::SetPosition(QPoint aPoint) {
    if (fTimeToLengthCoef <= 0) return;
    // Example: x 81 gives (81 - 1) / 0.08 = 1000 ms.
    fTimeOffset_in_ms = DelphiRound((aPoint.x() - 1) / static_cast<double>(fTimeToLengthCoef));
    if (fSliding) {
        // A dragged marker shows where the beat goes, not its old complex.
        fColor = kBlack;
        fqR = 0;
        fRj = 0;
    }
}

QRect ThxBeatMarkerObject::Bounds() const {
    const int x = X();
    // The complex extents in pixels. Each side covers at least 5 px plus 1, so a beat without
    // measured extents can still be grabbed.
    const int xqr = DelphiRound(fqR * static_cast<double>(fTimeToLengthCoef));
    const int xrj = DelphiRound(fRj * static_cast<double>(fTimeToLengthCoef));
    // While the beat is dragged, Bounds stretch down to cover the drag line that Draw adds.
    const int bottom = fSliding ? std::max(fOwnerHeight, fYPos + 5) : fYPos + 5;
    // The top is clamped to 0, so a marker near the panel's top edge still has bounds starting
    // inside the panel.
    return Edges(x - std::max(5, xqr) - 1, std::max(0, fYPos - 15), x + std::max(5, xrj) + 1, bottom);
}

QRect ThxBeatMarkerObject::SlideBounds() const {
    int left = 0, right = 0;
    if (fOwner)
        fOwner->GetBeatNeibourPos(X(), left, right);
    else
        left = -2000, right = 2000;
    // The gap is the minimum beat distance in pixels. Example: 140 ms at 0.08 px/ms is 11.2 + 1,
    // so 12 px; the beat may then move between left + 12 and right - 12.
    const int g = DelphiRound(fMinBeatDistanse_inMS * static_cast<double>(fTimeToLengthCoef) + 1);
    return Edges(left + g, 0, right - g, 1000);
}

int ThxBeatMarkerObject::Length() const {
    // The complex width in pixels plus 3.
    return DelphiRound(fqR * static_cast<double>(fTimeToLengthCoef)) + DelphiRound(fRj * static_cast<double>(fTimeToLengthCoef)) + 3;
}

// The whole bounds is the drag area; a beat cannot be resized.
ThxMeasureAreas ThxBeatMarkerObject::HitTest(int x, int y) const { return Contains(Bounds(), x, y) ? idDragArea : idNone; }

int ThxBeatMarkerObject::GetNewRR_in_ms() const {
    int left = -2000, right = 2000;
    if (fOwner) fOwner->GetBeatNeibourPos(X(), left, right);
    // Example: X 81 and a left neighbour at 41 give 40 / 0.08 = 500 ms. With no left neighbour,
    // -2000 is used instead.
    return DelphiRound((X() - left) / static_cast<double>(fTimeToLengthCoef));
}

void ThxBeatMarkerObject::Draw(TcvAggCanvas& c) {
    // Beats before the line start (negative offset) are not drawn.
    if (fTimeOffset_in_ms < 0) return;
    const int x = X();
    fXPos = x;
    const double xc = x + 0.5;
    // Small mode draws a 5×5 square under the letter, a lower-case letter above it in a tint for
    // n, s and a, and extent ticks only when they are over 1 px.
    if (fSmallMode) {
        c.FillRect(x - 2, fYPos + 3, x + 3, fYPos + 8, fColor);
        c.SetFontPixels(kSmallFont, 10, false);
        const std::string id = ID();
        TcvColor tc{255, 255, 255};
        if (id == "n") tc = {207, 255, 207};
        if (id == "s") tc = {255, 255, 0};
        if (id == "a") tc = {255, 208, 255};
        c.SetTextColor(tc);
        c.Text(x - 1 - c.TextWidth(id) / 2, fYPos - 8, id);
        const int xqr = DelphiRound(fqR * static_cast<double>(fTimeToLengthCoef));
        const int xrj = DelphiRound(fRj * static_cast<double>(fTimeToLengthCoef));
        c.SetPen(fColor, 1);
        if (xqr > 1) c.Line(x - xqr + 0.5, fYPos + 3, x - xqr + 0.5, fYPos + 7);
        if (xrj > 1) c.Line(x + xrj + 0.5, fYPos + 3, x + xrj + 0.5, fYPos + 7);
    } else {
        // The normal mode draws the upper-case letter in bold, in the marker's colour.
        c.SetFontPixels("Arial", 11, true);
        c.SetTextColor(fColor);
        const std::string id = BigID();
        c.Text(x - 1 - c.TextWidth(id) / 2, fYPos - 7, id);
    }
    // While dragged, a black line runs from under the marker down to fOwnerHeight, showing where
    // the beat lands.
    if (fSliding) {
        c.SetPen(kBlack, 1);
        c.Line(xc, fYPos + 8, xc, fOwnerHeight);
    }
}

// The list.

ThxMeasureObject* ThxMeasureList::Add(std::unique_ptr<ThxMeasureObject> aObject) {
    // The owner is set before storing. The new item goes last, so it is on top and focused.
    aObject->SetOwner(this);
    fList.push_back(std::move(aObject));
    return fList.back().get();
}

ThxTimeMeasureObject* ThxMeasureList::AddTimeMeasure(int x, int y, double aPixelsPerSecond) {
    auto o = std::make_unique<ThxTimeMeasureObject>();
    o->SetPosition({x, y});
    o->SetTimeScale(aPixelsPerSecond);
    return static_cast<ThxTimeMeasureObject*>(Add(std::move(o)));
}

ThxVoltageMeasureObject* ThxMeasureList::AddVoltageMeasure(int x, int y, float aPixelsPerMv, TcvColor aColor) {
    auto o = std::make_unique<ThxVoltageMeasureObject>();
    o->SetPosition({x, y});
    o->SetVoltageScale(aPixelsPerMv);
    o->SetColor(aColor);
    return static_cast<ThxVoltageMeasureObject*>(Add(std::move(o)));
}

ThxResistanceMeasureObject* ThxMeasureList::AddResistanceMeasure(int x, int y, float aPixelsPerUnit, TcvColor aColor) {
    auto o = std::make_unique<ThxResistanceMeasureObject>();
    o->SetPosition({x, y});
    o->SetResistanceScale(aPixelsPerUnit);
    o->SetColor(aColor);
    return static_cast<ThxResistanceMeasureObject*>(Add(std::move(o)));
}

ThxBeatMarkerObject* ThxMeasureList::AddBeatMeasure(int aTimeMs, int y, int aMinBeatDistanceMs, int aqR, int aRj,
                                                    int aOwnerHeight, double aPixelsPerSecond, TcvColor aColor,
                                                    const ThxBeatRec& aBeatRec, bool aSmallMode) {
    auto o = std::make_unique<ThxBeatMarkerObject>();
    // The time is stored straight in milliseconds. SetPosition would instead convert pixels, and
    // the scale is not set yet at this point.
    o->fTimeOffset_in_ms = aTimeMs;
    o->fYPos = y;
    o->fMinBeatDistanse_inMS = aMinBeatDistanceMs;
    o->fqR = aqR;
    o->fRj = aRj;
    o->fOwnerHeight = aOwnerHeight;
    o->SetTimeScale(aPixelsPerSecond);
    o->fColor = aColor;
    o->fBeatRec = aBeatRec;
    o->fSmallMode = aSmallMode;
    return static_cast<ThxBeatMarkerObject*>(Add(std::move(o)));
}

void ThxMeasureList::Delete(ThxMeasureObject* aObject) {
    const int i = IndexOf(aObject);
    if (i >= 0) fList.erase(fList.begin() + i);
}

void ThxMeasureList::ClearBeatMarkers() {
    // Beat markers have type code 1; ClearMeasureMarkers below removes every other kind.
    std::erase_if(fList, [](const auto& o) { return o->TypeCode() == 1; });
}

void ThxMeasureList::ClearMeasureMarkers() {
    std::erase_if(fList, [](const auto& o) { return o->TypeCode() != 1; });
}

int ThxMeasureList::IndexOf(const ThxMeasureObject* aObject) const {
    for (std::size_t i = 0; i < fList.size(); ++i)
        if (fList[i].get() == aObject) return static_cast<int>(i);
    return -1;
}

ThxMeasureObject* ThxMeasureList::SearchByPos(int x, int y) const {
    // Searched from the back, so the item drawn last wins where markers overlap.
    for (auto it = fList.rbegin(); it != fList.rend(); ++it)
        if (Contains((*it)->Bounds(), x, y)) return it->get();
    return nullptr;
}

ThxMeasureObject* ThxMeasureList::SlidingItem() const {
    // Returns the first item whose slide is in progress, or null when none is.
    for (const auto& o : fList)
        if (o->Sliding()) return o.get();
    return nullptr;
}

void ThxMeasureList::Paint(TcvAggCanvas& aCanvas) {
    // Drawn front to back, so later items cover earlier ones.
    for (const auto& o : fList) o->Draw(aCanvas);
}

void ThxMeasureList::GetBeatNeibourPos(int x, int& aLeft, int& aRight) const {
    // Beats exactly at x are skipped on both sides, and so is the asking marker itself.
    aLeft = -2000;
    aRight = 2000;
    for (const auto& o : fList) {
        if (o->TypeCode() != 1) continue;
        const int bx = static_cast<const ThxBeatMarkerObject&>(*o).X();
        if (bx < x) aLeft = std::max(aLeft, bx);
        if (bx > x) aRight = std::min(aRight, bx);
    }
}

ThxBeatMarkerObject* ThxMeasureList::FindNearestBeat(int x) const {
    ThxBeatMarkerObject* best = nullptr;
    int bestD = 0;
    for (const auto& o : fList) {
        if (o->TypeCode() != 1) continue;
        auto* b = static_cast<ThxBeatMarkerObject*>(o.get());
        const int d = std::abs(b->X() - x);
        // The strict comparison keeps the earlier of two equally near beats.
        if (!best || d < bestD) {
            best = b;
            bestD = d;
        }
    }
    return best;
}

} // namespace corvena
