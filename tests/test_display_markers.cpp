// Measurement markers: geometry, hit areas, slide bounds, the RR from the
// neighbours, search order and drawing over the traces.
#include <gtest/gtest.h>

#include "display/AggCanvas.h"
#include "display/HX2Meas.h"

using namespace corvena;

namespace {

// Inverts the marker formula: X = 200 at 0.1 px/ms gives ms = 1990 and Round(199) + 1 = 200. The
// coefficient is passed multiplied by 1000.
ThxBeatMarkerObject* AddBeat(ThxMeasureList& aList, int aX, double aPixelsPerMs = 0.1, uint8_t aCode = 2) {
    ThxBeatRec rec;
    rec.rBaseCode = aCode;
    // X = Round(ms × coefficient) + 1.
    const int ms = static_cast<int>((aX - 1) / aPixelsPerMs);
    return aList.AddBeatMeasure(ms, 6, 140, 0, 0, 200, aPixelsPerMs * 1000, {0, 128, 0}, rec, false);
}

} // namespace

TEST(DisplayMarkers, TimeCaliperMarginsFollowItsLength) {
    struct Case { int lengthPx; int margin; };
    // Up to 30 pixels the margin on each side is 15; from 31 pixels it drops to 1. The top lies 4
    // above Y and the bottom 20 below.
    for (const Case c : {Case{20, 15}, Case{30, 15}, Case{31, 1}}) {
        ThxMeasureList list;
        ThxTimeMeasureObject* t = list.AddTimeMeasure(100, 50, 1000);  // 1 px per ms
        t->SetLengthTimeMS(c.lengthPx);
        const QRect b = t->Bounds();
        EXPECT_EQ(b.left(), 100 - c.margin) << c.lengthPx;
        EXPECT_EQ(b.left() + b.width(), 100 + c.lengthPx + c.margin) << c.lengthPx;
        EXPECT_EQ(b.top(), 50 - 3 - 1);
        EXPECT_EQ(b.top() + b.height(), 50 + 3 + 17);
    }
}

TEST(DisplayMarkers, DraggingATimeCalipersEndPastItsStartFlipsIt) {
    ThxMeasureList list;
    ThxTimeMeasureObject* t = list.AddTimeMeasure(100, 50, 100);  // 0.1 px per ms
    t->SetLengthTimeMS(500);                                       // 50 px: ends at 150
    ASSERT_EQ(t->X2(), 150);
    // Exactly at X2 is the resize area, inside the span is the drag area, and 30 pixels below is
    // outside.
    EXPECT_EQ(t->HitTest(150, 50), idXResizeArea);
    EXPECT_EQ(t->HitTest(120, 50), idDragArea);
    EXPECT_EQ(t->HitTest(120, 80), idNone);
    ASSERT_TRUE(t->StartSliding(150, 50));
    t->ExecSliding(60, 52);
    t->FinishSliding(60, 52);
    // The end was grabbed one pixel left of the resize point (the bounds'
    // right edge), so the new start lies at 61; the caliper now spans 61 … 100.
    EXPECT_EQ(t->Position(), QPoint(61, 52));
    // 100 − 61 = 39 pixels at 0.1 px/ms is 390 ms.
    EXPECT_EQ(t->LengthTimeMS(), 390);
    EXPECT_EQ(t->X2(), 100);
    EXPECT_FALSE(t->Sliding());
    // Finishing applies the last pointer position once more; the grabbed
    // end's partner stays fixed, so the flipped caliper keeps its length.
    // Grabbing its end again moves that end with 61 fixed.
    ASSERT_TRUE(t->StartSliding(100, 52));
    EXPECT_EQ(t->SlideMode(), idXResizeArea);
    t->FinishSliding(120, 52);
    EXPECT_EQ(t->Position(), QPoint(61, 52));
    // With the same one-pixel offset the end lands at 121: 60 pixels from 61, which is 600 ms.
    EXPECT_EQ(t->LengthTimeMS(), 600);
    // Dragging the body moves it whole, keeping the pointer's offset.
    ASSERT_TRUE(t->StartSliding(70, 52));
    EXPECT_EQ(t->SlideMode(), idDragArea);
    t->FinishSliding(170, 62);
    // The body was grabbed 9 pixels right of its start at 61, so a release at 170 puts the start
    // at 161.
    EXPECT_EQ(t->Position(), QPoint(161, 62));
    EXPECT_EQ(t->LengthTimeMS(), 600);
}

TEST(DisplayMarkers, VoltageCaliperResizesFromItsTopAndIgnoresAZeroScale) {
    ThxMeasureList list;
    ThxVoltageMeasureObject* v = list.AddVoltageMeasure(50, 200, 40, {0, 128, 0});
    v->SetResizePoint({52, 160});
    // The resize point is 40 pixels above Y = 200, which is one millivolt at 40 pixels per
    // millivolt; 50 pixels gives 1.25.
    EXPECT_FLOAT_EQ(v->VoltageValue(), 1.0f);
    EXPECT_EQ(v->Y2(), 160);
    EXPECT_EQ(v->HitTest(52, 161), idYResizeArea);
    EXPECT_EQ(v->HitTest(52, 180), idDragArea);
    EXPECT_EQ(v->ValueText(), "1");
    v->SetResizePoint({52, 150});
    EXPECT_EQ(v->ValueText(), "1.25");
    v->SetVoltageScale(0);
    v->SetResizePoint({52, 100});
    // With a zero scale the resize does not change the value.
    EXPECT_FLOAT_EQ(v->VoltageValue(), 1.25f);
    ThxResistanceMeasureObject* r = list.AddResistanceMeasure(10, 100, 10, {0, 0, 0});
    r->SetResizePoint({10, 75});
    // 25 pixels at 10 pixels per unit reads 2.5.
    EXPECT_EQ(r->ValueText(), "2.5 Ом");
    EXPECT_EQ(r->TypeCode(), 16);
}

TEST(DisplayMarkers, BeatMarkerSlidesOnlyBetweenItsNeighboursLessTheMinimumDistance) {
    ThxMeasureList list;
    AddBeat(list, 100);
    ThxBeatMarkerObject* mid = AddBeat(list, 200);
    AddBeat(list, 300);
    const QRect sb = mid->SlideBounds();
    // The neighbours at 100 and 300, each less 15 pixels (150 ms at 0.1 px/ms), bound the slide to
    // 115 … 285.
    EXPECT_EQ(sb.left(), 115);
    EXPECT_EQ(sb.left() + sb.width(), 285);
    ASSERT_TRUE(mid->StartSliding(200, 6));
    // ExecSliding clamps the pointer to the slide bounds on both sides.
    mid->ExecSliding(20, 6);
    EXPECT_EQ(mid->X(), 115);
    mid->ExecSliding(400, 6);
    EXPECT_EQ(mid->X(), 285);
    mid->FinishSliding(250, 6);
    EXPECT_EQ(mid->X(), 250);
    EXPECT_EQ(mid->GetNewRR_in_ms(), 1500);  // 150 px at 0.1 px/ms
    EXPECT_EQ(mid->Color(), (TcvColor{0, 0, 0}));  // a dragged marker turns black
}

TEST(DisplayMarkers, FirstBeatReportsItsRRFromMinus2000) {
    ThxMeasureList list;
    ThxBeatMarkerObject* first = AddBeat(list, 101);
    // With no left neighbour the left position is −2000, so the RR is (101 + 2000) / 0.1 = 21010.
    EXPECT_EQ(first->GetNewRR_in_ms(), (101 + 2000) * 10);
    int left = 0, right = 0;
    list.GetBeatNeibourPos(101, left, right);
    EXPECT_EQ(left, -2000);
    EXPECT_EQ(right, 2000);
}

TEST(DisplayMarkers, SearchFindsTheLastAddedOrFocused) {
    ThxMeasureList list;
    ThxTimeMeasureObject* a = list.AddTimeMeasure(100, 50, 1000);
    ThxTimeMeasureObject* b = list.AddTimeMeasure(105, 52, 1000);
    a->SetLengthTimeMS(40);
    b->SetLengthTimeMS(40);
    // Where two markers overlap, the later-added one is found first unless the other is focused.
    EXPECT_EQ(list.SearchByPos(120, 52), b);
    a->SetFocused(true);
    EXPECT_TRUE(a->Focused());
    EXPECT_EQ(list.SearchByPos(120, 52), a);
    EXPECT_EQ(list.SearchByPos(500, 500), nullptr);
    AddBeat(list, 300);
    list.ClearMeasureMarkers();
    // Clearing measure markers leaves the beat marker; clearing beat markers removes it.
    EXPECT_EQ(list.Count(), 1);
    list.ClearBeatMarkers();
    EXPECT_EQ(list.Count(), 0);
}

TEST(DisplayMarkers, BeatLetters) {
    struct Case { uint8_t code; const char* id; const char* big; };
    const Case cases[] = {{0, "a", "A"}, {1, "u", "U"}, {2, "n", "N"}, {3, "V", "V"}, {4, "x", "X"}, {5, "s", "S"},
                          {6, "p", "P"}, {7, "?", "?"}, {8, " ", " "}, {10, " ", " "}, {240, "e", "E"}};
    for (const Case& c : cases) {
        ThxMeasureList list;
        ThxBeatMarkerObject* m = AddBeat(list, 50, 0.1, c.code);
        EXPECT_EQ(m->ID(), c.id) << int(c.code);
        EXPECT_EQ(m->BigID(), c.big) << int(c.code);
    }
}

TEST(DisplayMarkers, NearestBeatPrefersTheFirstOfEquals) {
    ThxMeasureList list;
    ThxBeatMarkerObject* a = AddBeat(list, 100);
    AddBeat(list, 140);
    // At 120 the beats at 100 and 140 are equally near, and the first added wins.
    EXPECT_EQ(list.FindNearestBeat(120), a);
    EXPECT_EQ(list.FindNearestBeat(139)->X(), 140);
    EXPECT_EQ(ThxMeasureList().FindNearestBeat(10), nullptr);
}

TEST(DisplayMarkers, CalipersDrawInTheirColourOverTheTraces) {
    TcvAggCanvas c;
    c.Resize(200, 200);
    c.Clear({255, 255, 255});
    ThxMeasureList list;
    ThxVoltageMeasureObject* v = list.AddVoltageMeasure(50, 150, 50, {0, 128, 0});
    // The voltage caliper spans y 150 up to 50 at X = 50, so (50, 100) lies on its body; the time
    // caliper runs from 100 to 160 at y 30.
    v->SetVoltageValue(2);  // 100 px: from 150 up to 50
    ThxTimeMeasureObject* t = list.AddTimeMeasure(100, 30, 1000);
    t->SetLengthTimeMS(60);
    list.Paint(c);
    EXPECT_EQ(c.Pixel(50, 100).rGreen, 128);   // the caliper's body
    EXPECT_EQ(c.Pixel(50, 100).rRed, 0);
    EXPECT_EQ(c.Pixel(130, 30), (TcvColor{0, 0, 0}));  // time caliper line, 2 px wide
    EXPECT_EQ(c.Pixel(20, 180), (TcvColor{255, 255, 255}));
}
