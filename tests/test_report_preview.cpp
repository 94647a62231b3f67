#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <vector>

#include "ecg/cvECGObject.h"
#include "report/PrintPreview.h"
#include "tests/support/ReportFixtures.h"

using namespace corvena;
using corvena::test::AnalysedSynthEcg;

namespace {

// A preview of a recording, shown (offscreen) so that its layout is built.
struct Preview {
    std::unique_ptr<TcvECGObject> Ecg;
    TDLGPrint Dlg;

    Preview(int aChannels, double aSeconds) : Ecg(AnalysedSynthEcg(aChannels, aSeconds)) {
        Dlg.SetECG(Ecg.get());
        Dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    }
    void Click(int aPosition, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aMods = {}) {
        QTest::mouseClick(Dlg.Strip(aPosition), aButton, aMods, QPoint(100, 50));
    }
    void Key(Qt::Key aKey, Qt::KeyboardModifiers aMods = {}) { QTest::keyClick(Dlg.ScrollBox(), aKey, aMods); }
};

std::vector<int> Range(int aFrom, int aTo) {
    std::vector<int> v;
    for (int i = aFrom; i < aTo; ++i) v.push_back(i);
    return v;
}

} // namespace

TEST(ReportPreview, StripsFollowTheRateAndFillPagesInOrder) {
    Preview p(1, 30);
    // 30 s at 256 per second and 25 mm/s: 5 strips of 7 s.
    EXPECT_EQ(p.Dlg.StripCount(), 5);
    EXPECT_EQ(p.Dlg.PageIndex(), 1);
    struct Case {
        int RateIndex;
        double Rate;
        int Strips;
    };
    for (const Case c : {Case{2, 50, 9}, Case{0, 12.5, 3}, Case{1, 25, 5}}) {
        p.Dlg.RateBox()->setCurrentIndex(c.RateIndex);
        EXPECT_EQ(p.Dlg.Rate(), c.Rate);
        EXPECT_EQ(p.Dlg.StripCount(), c.Strips) << c.Rate;
        // Every strip is on one page, pages in strip order, only page 1 shown.
        std::vector<int> all;
        for (int page = 1; page <= p.Dlg.PageCount(); ++page)
            for (int i : p.Dlg.StripsOnPage(page)) all.push_back(i);
        EXPECT_EQ(all, Range(0, c.Strips));
        for (int i = 0; i < p.Dlg.StripCount(); ++i) {
            const bool onPage1 = !p.Dlg.StripsOnPage(1).empty() && i <= p.Dlg.StripsOnPage(1).back();
            EXPECT_EQ(p.Dlg.Strip(i)->isVisible(), onPage1) << c.Rate << " strip " << i;
        }
        EXPECT_EQ(p.Dlg.PageBoxCombo()->count(), p.Dlg.PageCount());
        // Pages are listed after the bar was laid out; their names must stay whole.
        QComboBox* box = p.Dlg.PageBoxCombo();
        EXPECT_GE(box->minimumWidth(), box->fontMetrics().horizontalAdvance(box->itemText(box->count() - 1)))
            << c.Rate;
    }
    EXPECT_EQ(p.Dlg.PageBoxCombo()->itemText(0), "page 1");
}

TEST(ReportPreview, PagingShowsEachPagesStripsOnly) {
    Preview p(1, 120); // 18 strips: several pages
    ASSERT_EQ(p.Dlg.StripCount(), 18);
    ASSERT_GE(p.Dlg.PageCount(), 3);
    // Later pages hold 6 strips each, the first what its header leaves.
    for (int page = 2; page < p.Dlg.PageCount(); ++page) EXPECT_EQ(p.Dlg.StripsOnPage(page).size(), 6u) << page;
    p.Dlg.ShowPage(2);
    EXPECT_EQ(p.Dlg.PageIndex(), 2);
    EXPECT_EQ(p.Dlg.PageBoxCombo()->currentIndex(), 1);
    const auto onPage2 = p.Dlg.StripsOnPage(2);
    for (int i = 0; i < p.Dlg.StripCount(); ++i) {
        const bool expect = std::find(onPage2.begin(), onPage2.end(), i) != onPage2.end();
        EXPECT_EQ(p.Dlg.Strip(i)->isVisible(), expect) << i;
    }
    p.Dlg.ShowPage(p.Dlg.PageCount() + 1); // no such page: nothing changes
    EXPECT_EQ(p.Dlg.PageIndex(), 2);
}

TEST(ReportPreview, ClicksSelectStrips) {
    struct Step {
        int Strip;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Mods;
        std::vector<int> Selected;
    };
    const std::vector<Step> steps = {
        {1, Qt::LeftButton, {}, {1}},
        {3, Qt::LeftButton, {}, {3}},                          // a plain click replaces the selection
        {0, Qt::LeftButton, Qt::ControlModifier, {0, 3}},       // Ctrl adds
        {3, Qt::LeftButton, Qt::ControlModifier, {0}},          // and removes
        {2, Qt::LeftButton, Qt::ShiftModifier, {0}},            // other modifiers do nothing
        {2, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, {0}},
        {2, Qt::MiddleButton, {}, {0}},                         // the middle button does nothing
        {2, Qt::RightButton, {}, {0}},                          // the right button keeps a selection
        {0, Qt::LeftButton, {}, {}},                            // the only selected strip: none left
        {4, Qt::RightButton, {}, {4}},                          // without a selection it selects
    };
    Preview p(1, 30);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        p.Click(s.Strip, s.Button, s.Mods);
        EXPECT_EQ(p.Dlg.SelectedStrips(), s.Selected) << "step " << i;
    }
}

TEST(ReportPreview, DeletingTheOnlySelectedStripSelectsTheNextOne) {
    Preview p(1, 30);
    p.Click(1);
    p.Key(Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.StripIndexes(), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{2}));
    // Deleting again goes on with the strip after it.
    p.Key(Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.StripIndexes(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{3}));
    // Several selected: the one after the last of them.
    p.Click(0, Qt::LeftButton, Qt::ControlModifier);
    p.Key(Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.StripIndexes(), (std::vector<int>{4}));
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{4}));
    // The last strip has no successor: nothing stays selected.
    p.Key(Qt::Key_Delete);
    EXPECT_TRUE(p.Dlg.StripIndexes().empty());
    EXPECT_TRUE(p.Dlg.SelectedStrips().empty());
    p.Key(Qt::Key_Delete); // nothing to delete
    EXPECT_EQ(p.Dlg.PageCount(), 1);
}

TEST(ReportPreview, AClickedStripTakesTheKeysFromTheButtons) {
    Preview p(1, 30);
    p.Dlg.RateBox()->setFocus();
    p.Click(2);
    // The key goes to whatever has the focus, as a user's key press does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.StripIndexes(), (std::vector<int>{0, 1, 3, 4}));
}

TEST(ReportPreview, CtrlASelectsAllAndDeleteRemovesThem) {
    Preview p(1, 120);
    p.Key(Qt::Key_A); // without Ctrl: swallowed, nothing selected
    EXPECT_TRUE(p.Dlg.SelectedStrips().empty());
    p.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(p.Dlg.SelectedStrips(), Range(0, 18));
    p.Key(Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.StripCount(), 0);
    EXPECT_EQ(p.Dlg.PageCount(), 1);
    EXPECT_EQ(p.Dlg.PageBoxCombo()->count(), 1);
}

TEST(ReportPreview, DeletingALaterPageMovesBackToTheLastPage) {
    Preview p(1, 120);
    const int pages = p.Dlg.PageCount();
    p.Dlg.ShowPage(pages);
    for (int i : p.Dlg.StripsOnPage(pages)) {
        // Positions equal strip numbers while nothing was deleted.
        p.Click(i, Qt::LeftButton, Qt::ControlModifier);
    }
    p.Key(Qt::Key_Delete);
    EXPECT_EQ(p.Dlg.PageCount(), pages - 1);
    EXPECT_EQ(p.Dlg.PageIndex(), pages - 1);
    EXPECT_EQ(p.Dlg.PageBoxCombo()->count(), pages - 1);
    // The strips that remain move up to fill the pages again.
    Preview q(1, 120);
    q.Click(0);
    q.Key(Qt::Key_Delete);
    EXPECT_EQ(q.Dlg.StripsOnPage(2).size(), 6u);
    EXPECT_EQ(q.Dlg.StripsOnPage(2).front(), q.Dlg.StripsOnPage(1).back() + 1);
}

TEST(ReportPreview, PopupDeleteIsEnabledOnlyWithASelection) {
    Preview p(1, 30);
    QAction* del = p.Dlg.PopupMenu()->actions().at(0);
    QAction* all = p.Dlg.PopupMenu()->actions().at(1);
    EXPECT_EQ(del->text(), "Delete");
    EXPECT_EQ(all->text(), "Select all");
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(p.Dlg.Strip(0), &none);
    EXPECT_FALSE(del->isEnabled());
    p.Dlg.PopupMenu()->hide();
    all->trigger();
    EXPECT_EQ(p.Dlg.SelectedStrips(), Range(0, 5));
    QApplication::sendEvent(p.Dlg.Strip(0), &none);
    EXPECT_TRUE(del->isEnabled());
    p.Dlg.PopupMenu()->hide();
    del->trigger();
    EXPECT_EQ(p.Dlg.StripCount(), 0);
}

TEST(ReportPreview, ArrowKeysMoveTheSelection) {
    Preview p(1, 30);
    p.Key(Qt::Key_Down);
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{0}));
    p.Key(Qt::Key_Down);
    p.Key(Qt::Key_Right);
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{2}));
    p.Key(Qt::Key_Up);
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{1}));
    for (int i = 0; i < 6; ++i) p.Key(Qt::Key_Down);
    EXPECT_EQ(p.Dlg.SelectedStrips(), (std::vector<int>{4}));
}

TEST(ReportPreview, TwelveLeadStripsAreTallerAndOnePerPage) {
    Preview p(9, 30);
    ASSERT_EQ(p.Dlg.StripCount(), 5);
    EXPECT_EQ(p.Dlg.Strip(0)->height(), 709);
    EXPECT_EQ(p.Dlg.Strip(0)->width(), 721);
    // Page 1 holds the header and the 12-lead table; each strip a page of its own.
    EXPECT_TRUE(p.Dlg.StripsOnPage(1).empty());
    EXPECT_EQ(p.Dlg.PageCount(), 6);
    for (int page = 2; page <= 6; ++page) EXPECT_EQ(p.Dlg.StripsOnPage(page), (std::vector<int>{page - 2}));
}

TEST(ReportPreview, ScaleChangeRedrawsTheStrips) {
    Preview p(1, 30);
    const QImage before = p.Dlg.Strip(0)->grab().toImage();
    p.Dlg.ScaleBox()->setCurrentIndex(2);
    EXPECT_EQ(p.Dlg.Scale(), 2);
    EXPECT_EQ(p.Dlg.ScaleBox()->currentText(), "20 mm/mV");
    EXPECT_EQ(p.Dlg.RateBox()->itemText(0), "12,5 mm/sec");
    EXPECT_EQ(p.Dlg.StripCount(), 5);
    EXPECT_NE(p.Dlg.Strip(0)->grab().toImage(), before);
}

TEST(ReportPreview, OnlyTheShownPagesStripsHoldPictures) {
    // Two hours: over a thousand strips, drawn only when their page shows.
    Preview p(1, 7200);
    ASSERT_EQ(p.Dlg.StripCount(), 1029);
    QApplication::processEvents();
    auto drawn = [&] {
        int n = 0;
        for (int i = 0; i < p.Dlg.StripCount(); ++i) n += p.Dlg.Strip(i)->HasPicture() ? 1 : 0;
        return n;
    };
    EXPECT_LE(drawn(), static_cast<int>(p.Dlg.StripsOnPage(1).size()));
    p.Dlg.ShowPage(100);
    QApplication::processEvents();
    p.Dlg.Strip(p.Dlg.StripsOnPage(100).front())->grab();
    EXPECT_LE(drawn(), 6);
    EXPECT_TRUE(p.Dlg.Strip(p.Dlg.StripsOnPage(100).front())->HasPicture());
}

TEST(ReportPreview, HeadingIsAnA4SheetAt96PerInch) {
    Preview p(1, 30);
    const QImage& h = p.Dlg.HeadingImage();
    EXPECT_EQ(h.width(), 794);
    EXPECT_EQ(h.height(), 1128);
    EXPECT_EQ(h.logicalDpiY(), 96);
    // Something is drawn on it: the header's rules at 12 mm.
    int dark = 0;
    for (int x = 0; x < h.width(); ++x)
        if (qGray(h.pixel(x, 45)) < 128) ++dark;
    EXPECT_GT(dark, 600);
}
