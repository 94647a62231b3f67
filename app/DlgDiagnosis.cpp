/*
 * A text dialog with a toolbar whose Save button accepts and whose Close button rejects. The text
 * goes in and out through SetDiagnosis and Diagnosis. Ctrl+Enter is caught in two places: the
 * memo's event filter and the dialog's own keyPressEvent.
 */
#include "app/DlgDiagnosis.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/AppIcons.h"

namespace corvena {

TDlgDiagnosis::TDlgDiagnosis(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DlgDiagnosis");
    setWindowTitle("Diagnosis");
    resize(520, 300);
    auto* bar = new QToolBar(this);
    bar->setObjectName("ToolBar");
    auto* save = bar->addAction(AppIcon(TAppIcon::Save), "Save");
    save->setObjectName("SaveBtn");
    save->setToolTip("Save");
    auto* close = bar->addAction(AppIcon(TAppIcon::Close), "Close");
    close->setObjectName("CloseBtn");
    close->setToolTip("Close");
    connect(save, &QAction::triggered, this, &QDialog::accept);
    connect(close, &QAction::triggered, this, &QDialog::reject);
    fMemo = new QPlainTextEdit(this);
    fMemo->setObjectName("MemoDia");
    auto* layout = new QVBoxLayout(this);
    // Margins are kept narrow so the memo gets most of the room.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(bar);
    layout->addWidget(fMemo);
    // Ctrl+Enter saves from the memo as well as from the form.
    fMemo->installEventFilter(this);
}

QString TDlgDiagnosis::Diagnosis() const { return fMemo->toPlainText(); }
void TDlgDiagnosis::SetDiagnosis(const QString& aText) { fMemo->setPlainText(aText); }

} // namespace corvena

namespace corvena {

bool TDlgDiagnosis::IsSaveKey(const QKeyEvent& aKey) {
    // Key_Enter is the keypad key. Only the Control bit is tested, so Ctrl+Shift+Enter also saves.
    return (aKey.key() == Qt::Key_Return || aKey.key() == Qt::Key_Enter) && (aKey.modifiers() & Qt::ControlModifier);
}

bool TDlgDiagnosis::eventFilter(QObject* aWatched, QEvent* aEvent) {
    if (aWatched == fMemo && aEvent->type() == QEvent::KeyPress && IsSaveKey(*static_cast<QKeyEvent*>(aEvent))) {
        accept();
        // Consuming the event stops the memo from inserting a line break.
        return true;
    }
    return QDialog::eventFilter(aWatched, aEvent);
}

void TDlgDiagnosis::keyPressEvent(QKeyEvent* aEvent) {
    if (IsSaveKey(*aEvent)) {
        accept();
        return;
    }
    // Other keys, Esc among them (which rejects), get QDialog's usual handling.
    QDialog::keyPressEvent(aEvent);
}

} // namespace corvena
