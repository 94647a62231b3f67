/*
 * Declares the markers drawn over the single view's traces and the list that owns them.
 * ThxMeasureObject holds the shared drag state: a press calls StartSliding, each move calls
 * ExecSliding, and the release calls FinishSliding. The hit area under the press decides whether
 * the marker moves through SetPosition or resizes through SetResizePoint. The calipers and the
 * beat marker turn pixels into milliseconds or units through a pixels-per-unit coefficient.
 * ThxMeasureList owns every marker, gives each one a back pointer to itself, and answers the beat
 * markers' questions about their neighbours, which keep a dragged beat between the beats beside
 * it.
 */
#pragma once
// Measurement markers drawn over the single view's traces: beat markers
// above the traces and the time, voltage and resistance calipers.
#include <QPoint>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

#include "ecg/cvTypes.h"

namespace corvena {

class TcvAggCanvas;
class ThxMeasureList;

// idDragArea moves the whole marker; idXResizeArea and idYResizeArea move only its resize point.
enum ThxMeasureAreas { idNone, idDragArea, idXResizeArea, idYResizeArea };

// Cursor shapes a marker asks for over its areas.
enum ThxMeasureCursor { mcDefault, mcCross, mcSizeHor, mcSizeVer };

// Base of all markers. The type code tells the kinds apart in the list: 1 is a beat marker, 2 a
// time caliper, 3 a voltage caliper and 16 a resistance caliper.
class ThxMeasureObject {
public:
    explicit ThxMeasureObject(uint8_t aTypeCode) : fTypeCode(aTypeCode) {}
    virtual ~ThxMeasureObject() = default;

    uint8_t TypeCode() const { return fTypeCode; }
    bool Sliding() const { return fSliding; }
    ThxMeasureAreas SlideMode() const { return fSlideMode; }
    ThxMeasureList* Owner() const { return fOwner; }
    void SetOwner(ThxMeasureList* aOwner) { fOwner = aOwner; }

    // The focused marker is the last item of its owner list, so it is drawn on top and found
    // first.
    bool Focused() const;
    void SetFocused(bool aValue);

    virtual QPoint Position() const = 0;
    virtual void SetPosition(QPoint aPoint) = 0;
    virtual QPoint ResizePoint() const = 0;
    virtual void SetResizePoint(QPoint aPoint) = 0;
    virtual QRect Bounds() const = 0;
    // The default drag limit is a rectangle far larger than any panel, so calipers can be dragged
    // almost anywhere.
    virtual QRect SlideBounds() const { return QRect(QPoint(-1000, -1000), QPoint(32000, 5000)); }
    virtual int Length() const = 0;
    virtual ThxMeasureAreas HitTest(int x, int y) const = 0;
    virtual void Draw(TcvAggCanvas& aCanvas) = 0;

    // Returns true when the press hit one of the marker's areas and a slide has started.
    virtual bool StartSliding(int x, int y);
    void ExecSliding(int x, int y);
    void FinishSliding(int x, int y);
    ThxMeasureCursor CursorByArea(int x, int y, ThxMeasureCursor aDefault) const;

protected:
    // Back pointer set by ThxMeasureList::Add; the list owns the marker, not the other way round.
    ThxMeasureList* fOwner = nullptr;
    uint8_t fTypeCode;
    bool fSliding = false;
    // The distance from the press point to Position or ResizePoint, kept so the grabbed spot stays
    // under the pointer.
    QPoint fSlideOffset;
    ThxMeasureAreas fSlideMode = idNone;
};

class ThxTimeMeasureObject : public ThxMeasureObject {
public:
    ThxTimeMeasureObject() : ThxMeasureObject(2) {}
    // The coefficient is stored per millisecond; the default 0.08 is 80 pixels per second.
    double TimeScale() const { return fTimeToLengthCoef * 1000; }
    void SetTimeScale(double aPixelsPerSecond) { fTimeToLengthCoef = aPixelsPerSecond / 1000; }
    int LengthTimeMS() const { return fLengthTimeMS; }
    void SetLengthTimeMS(int aMs) { fLengthTimeMS = aMs; }

    QPoint Position() const override { return {fXPos, fYPos}; }
    void SetPosition(QPoint aPoint) override { fXPos = aPoint.x(); fYPos = aPoint.y(); }
    QPoint ResizePoint() const override { return {Bounds().right() + 1, fYPos}; }
    void SetResizePoint(QPoint aPoint) override;
    QRect Bounds() const override;
    int Length() const override;
    ThxMeasureAreas HitTest(int x, int y) const override;
    void Draw(TcvAggCanvas& aCanvas) override;

    int X2() const;
    // Resizing keeps the end that was not grabbed where it was, also when
    // the grabbed end crosses it.
    bool StartSliding(int x, int y) override;

private:
    // The left end saved by StartSliding; a resize measures from it.
    int fAnchorX = 0;
    int fLengthTimeMS = 0;
    int fXPos = 0, fYPos = 0;
    double fTimeToLengthCoef = 0.08;
    // Ticks are drawn at fStickCount + 2 evenly spaced places, both ends included, so 1 gives ends
    // plus middle.
    int fStickCount = 1;
    int fStickHeight = 3;
};

// A vertical caliper; the resistance caliper is the same with another unit.
class ThxVoltageMeasureObject : public ThxMeasureObject {
public:
    // Type code 3 by default; the resistance caliper passes 16 and its unit.
    explicit ThxVoltageMeasureObject(uint8_t aTypeCode = 3, std::string aUnit = {})
        : ThxMeasureObject(aTypeCode), fUnit(std::move(aUnit)) {}
    TcvColor Color() const { return fColor; }
    void SetColor(TcvColor aColor) { fColor = aColor; }
    float VoltageScale() const { return fVoltageToLengthCoef; }
    void SetVoltageScale(float aPixelsPerUnit) { fVoltageToLengthCoef = aPixelsPerUnit; }
    float VoltageValue() const { return fVoltageValue; }
    void SetVoltageValue(float aValue) { fVoltageValue = aValue; }

    QPoint Position() const override { return {fXPos, fYPos}; }
    void SetPosition(QPoint aPoint) override { fXPos = aPoint.x(); fYPos = aPoint.y(); }
    QPoint ResizePoint() const override { return {fXPos, Y2()}; }
    void SetResizePoint(QPoint aPoint) override;
    QRect Bounds() const override;
    int Length() const override;
    ThxMeasureAreas HitTest(int x, int y) const override;
    void Draw(TcvAggCanvas& aCanvas) override;

    // A positive value puts this end above fYPos by value times pixels per unit.
    int Y2() const;
    // The value as drawn: absolute, three decimals, trailing zeros trimmed.
    std::string ValueText() const;

private:
    float fVoltageValue = 0;
    int fXPos = 0, fYPos = 0;
    float fVoltageToLengthCoef = 20;
    // With 0, ticks are drawn only at the two ends.
    int fStickCount = 0;
    int fStickHeight = 3;
    TcvColor fColor{255, 255, 255};
    std::string fUnit;
};

class ThxResistanceMeasureObject : public ThxVoltageMeasureObject {
public:
    // Same drawing and dragging as the voltage caliper; only the type code and the unit appended
    // to the label differ.
    ThxResistanceMeasureObject() : ThxVoltageMeasureObject(16, " Ом") {}
    float ResistanceScale() const { return VoltageScale(); }
    void SetResistanceScale(float aValue) { SetVoltageScale(aValue); }
};

// The beat's place is kept in milliseconds from the line start, not in pixels, so a new time scale
// moves it.
class ThxBeatMarkerObject : public ThxMeasureObject {
public:
    ThxBeatMarkerObject() : ThxMeasureObject(1) {}

    // One letter for the beat class and its upper-case form.
    static std::string IDOf(uint8_t aBaseCode);
    std::string ID() const { return IDOf(fBeatRec.rBaseCode); }
    std::string BigID() const;
    const ThxBeatRec& BeatRec() const { return fBeatRec; }
    uint8_t BeatCode() const { return fBeatRec.rBaseCode; }
    void SetBeatCode(uint8_t aCode) { fBeatRec.rBaseCode = aCode; }
    TcvColor Color() const { return fColor; }
    int TimeOffset_in_ms() const { return fTimeOffset_in_ms; }
    double TimeScale() const { return fTimeToLengthCoef * 1000; }
    void SetTimeScale(double aPixelsPerSecond) { fTimeToLengthCoef = static_cast<float>(aPixelsPerSecond / 1000); }
    bool SmallMode() const { return fSmallMode; }

    int X() const;
    QPoint Position() const override { return {X(), fYPos}; }
    void SetPosition(QPoint aPoint) override;
    // There is no resize point: HitTest only ever reports the drag area.
    QPoint ResizePoint() const override { return {-1, -1}; }
    void SetResizePoint(QPoint) override {}
    QRect Bounds() const override;
    // Keeps a dragged beat at least the minimum beat distance away from its neighbouring beats.
    QRect SlideBounds() const override;
    int Length() const override;
    ThxMeasureAreas HitTest(int x, int y) const override;
    void Draw(TcvAggCanvas& aCanvas) override;
    // RR to the left neighbour in ms.
    int GetNewRR_in_ms() const;

private:
    // AddBeatMeasure fills the private fields directly.
    friend class ThxMeasureList;
    int fTimeOffset_in_ms = 0;
    int fYPos = 0;
    int fMinBeatDistanse_inMS = 140;
    // Milliseconds the complex extends left and right of the beat; they widen Bounds and, in small
    // mode, are drawn as ticks.
    int fqR = 0, fRj = 0;
    // How far down the drag line reaches, and the bottom of Bounds while sliding.
    int fOwnerHeight = 0;
    float fTimeToLengthCoef = 0.08f;
    ThxBeatRec fBeatRec;
    TcvColor fColor{};
    // Set to X() on every Draw.
    int fXPos = 0;
    bool fSmallMode = false;
};

// The markers of one panel, owned; later items draw over earlier ones and
// are found first.
class ThxMeasureList {
public:
    // Takes ownership and returns a raw pointer, which stays valid until the item is deleted or
    // cleared.
    ThxMeasureObject* Add(std::unique_ptr<ThxMeasureObject> aObject);
    ThxTimeMeasureObject* AddTimeMeasure(int x, int y, double aPixelsPerSecond);
    ThxVoltageMeasureObject* AddVoltageMeasure(int x, int y, float aPixelsPerMv, TcvColor aColor);
    ThxResistanceMeasureObject* AddResistanceMeasure(int x, int y, float aPixelsPerUnit, TcvColor aColor);
    ThxBeatMarkerObject* AddBeatMeasure(int aTimeMs, int y, int aMinBeatDistanceMs, int aqR, int aRj,
                                        int aOwnerHeight, double aPixelsPerSecond, TcvColor aColor,
                                        const ThxBeatRec& aBeatRec, bool aSmallMode);
    // Destroys the object; does nothing for an object not in the list.
    void Delete(ThxMeasureObject* aObject);
    void Clear() { fList.clear(); }
    void ClearBeatMarkers();
    void ClearMeasureMarkers();
    int IndexOf(const ThxMeasureObject* aObject) const;
    void SwapItems(int i, int j) { std::swap(fList[static_cast<std::size_t>(i)], fList[static_cast<std::size_t>(j)]); }
    int Count() const { return static_cast<int>(fList.size()); }
    ThxMeasureObject* Items(int i) const { return fList[static_cast<std::size_t>(i)].get(); }
    // Returns the topmost item whose bounds contain the point, or null.
    ThxMeasureObject* SearchByPos(int x, int y) const;
    ThxMeasureObject* SlidingItem() const;
    void Paint(TcvAggCanvas& aCanvas);
    // Gives the nearest beat x on each side of x; each side is ±2000 when there is no beat there.
    void GetBeatNeibourPos(int x, int& aLeft, int& aRight) const;
    // Null when the list has no beat marker.
    ThxBeatMarkerObject* FindNearestBeat(int x) const;

private:
    std::vector<std::unique_ptr<ThxMeasureObject>> fList;
};

} // namespace corvena
