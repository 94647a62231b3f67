#include "app/DlgDiagnosis.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QShortcut>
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
    save->setObjectName("ASave");
    save->setToolTip("Save");
    auto* close = bar->addAction(AppIcon(TAppIcon::Close), "Close");
    close->setObjectName("AClose");
    close->setToolTip("Close");
    connect(save, &QAction::triggered, this, &QDialog::accept);
    connect(close, &QAction::triggered, this, &QDialog::reject);
    fMemo = new QPlainTextEdit(this);
    fMemo->setObjectName("MemoDia");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(bar);
    layout->addWidget(fMemo);
    // Ctrl+Enter saves from the memo as well as from the form.
    for (auto key : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* sc = new QShortcut(key, this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, &QDialog::accept);
    }
}

QString TDlgDiagnosis::Diagnosis() const { return fMemo->toPlainText(); }
void TDlgDiagnosis::SetDiagnosis(const QString& aText) { fMemo->setPlainText(aText); }

} // namespace corvena
