#pragma once
#include <QMenu>
#include <functional>

class QAction;

namespace corvena {

class ThxECGControl;

// The multi-row panel's context menu: "Scale" sets the overview's amplitude
// factor, "Time" its rows per page. The overview is looked up on every
// choice, since the view manager makes it anew for each recording.
class TMultiRowMenu : public QMenu {
    Q_OBJECT
public:
    using TControlSource = std::function<ThxECGControl*()>;
    TMultiRowMenu(TControlSource aControl, QWidget* aParent);

    QMenu* ScaleMenu() const { return fScale; }
    QMenu* TimeMenu() const { return fTime; }
    void SetEnglishTexts();

private:
    TControlSource fControl;
    QMenu* fScale;
    QMenu* fTime;
};

} // namespace corvena
