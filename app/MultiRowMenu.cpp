/*
 * Builds the multi-row panel's context menu with a Scale and a Time submenu, each filled from a
 * constant table whose order SetEnglishTexts relies on when it assigns texts by index. Each
 * submenu's actions sit in an exclusive QActionGroup, so checking one unchecks the rest. A
 * triggered action calls fControl at that moment and does nothing when it returns null. All titles
 * and texts start empty and are filled by the final SetEnglishTexts call.
 */
#include "app/MultiRowMenu.h"

#include <QActionGroup>

#include "display/HX2ECG.h"

namespace corvena {

namespace {

// Name becomes the action's object name, Text its visible label, Factor the value passed to
// SetAmpScale.
struct TScaleItem {
    const char* Name;
    const char* Text;
    float Factor;
};
constexpr TScaleItem kScales[] = {{"Scale30Item", "30%", 0.3f},   {"Scale50Item", "50%", 0.5f},
                                  {"Scale100Item", "100%", 1.0f}, {"Scale200Item", "200%", 2.0f},
                                  {"Scale300Item", "300%", 3.0f}, {"Scale400Item", "400%", 4.0f}};

struct TTimeItem {
    const char* Name;
    const char* Text;
    ThxECGSprintViewModes Mode;
};
constexpr TTimeItem kTimes[] = {
    {"Time1Item", "1 min", svm45r2}, {"Time15Item", "1.5 min", svm45r3}, {"Time2Item", "2 min", svm45r4}};

} // namespace

TMultiRowMenu::TMultiRowMenu(TControlSource aControl, QWidget* aParent)
    : QMenu(aParent), fControl(std::move(aControl)) {
    setObjectName("ECGPanelMenu");
    // The title stays empty until SetEnglishTexts runs at the end of the constructor.
    fScale = addMenu(QString());
    fScale->setObjectName("ScaleMenu");
    fTime = addMenu(QString());
    fTime->setObjectName("TimeMenu");

    auto* scales = new QActionGroup(this);
    for (const TScaleItem& item : kScales) {
        QAction* a = fScale->addAction(QString());
        a->setObjectName(item.Name);
        a->setCheckable(true);
        a->setChecked(item.Factor == 2.0f); // the view manager starts the overview at 2
        scales->addAction(a);
        // The factor is captured by value, so each action keeps its own table entry's factor after
        // the loop variable is gone.
        connect(a, &QAction::triggered, this, [this, f = item.Factor] {
            if (ThxECGControl* c = fControl()) c->SetAmpScale(f);
        });
    }
    auto* times = new QActionGroup(this);
    for (const TTimeItem& item : kTimes) {
        QAction* a = fTime->addAction(QString());
        a->setObjectName(item.Name);
        a->setCheckable(true);
        // svm45r2 is the "1 min" entry, so that one starts checked.
        a->setChecked(item.Mode == svm45r2);
        times->addAction(a);
        connect(a, &QAction::triggered, this, [this, m = item.Mode] {
            if (ThxECGControl* c = fControl()) {
                c->SetViewMode(m);
                c->Refresh();
            }
        });
    }
    SetEnglishTexts();
}

void TMultiRowMenu::SetEnglishTexts() {
    fScale->setTitle("Scale");
    fTime->setTitle("Time");
    const QList<QAction*> scales = fScale->actions();
    // Index i matches kScales[i] only because the constructor added the actions in table order;
    // any other action added to these submenus would shift every label after it.
    for (int i = 0; i < scales.size(); ++i) scales[i]->setText(kScales[i].Text);
    const QList<QAction*> times = fTime->actions();
    for (int i = 0; i < times.size(); ++i) times[i]->setText(kTimes[i].Text);
}

} // namespace corvena
