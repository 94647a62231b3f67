/*
 * Message boxes under one program title, and the Ok/Cancel button box the forms share.
 */
#include "app/DialogSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace corvena {

void ShowInformBox(QWidget* aParent, const QString& aText) {
    QMessageBox::information(aParent, QStringLiteral("Corvena client"), aText, QMessageBox::Ok);
}

bool ShowConfirmBox(QWidget* aParent, const QString& aText) {
    // Cancel is the default and escape button, so Enter, Esc or closing the box all give false.
    return QMessageBox::question(aParent, QStringLiteral("Corvena client"), aText,
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
}

// The box belongs to aDialog but is not placed in a layout; the caller adds it. Its object names
// let a language find the buttons.
QDialogButtonBox* OkCancelButtons(QDialog* aDialog) {
    auto* box = new QDialogButtonBox(aDialog);
    box->setObjectName("Buttons");
    auto* ok = box->addButton("Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkBtn");
    ok->setDefault(true);
    auto* cancel = box->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelBtn");
    // Ok closes through accept(), so a dialog's accept override can check its input before
    // closing.
    QObject::connect(box, &QDialogButtonBox::accepted, aDialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, aDialog, &QDialog::reject);
    return box;
}

} // namespace corvena
