/*
 * Asks for a recorder's type and serial. The type comes from an editable list of two presets, and
 * the serial is entered through a 99-99-99999 mask. On accept, the dialog keeps the type text and
 * only the serial's digits for RegType and RegSn.
 */
#include "app/DLGAddReg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/DialogSupport.h"

namespace corvena {

TDLGAddReg::TDLGAddReg(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DLGAddReg");
    setWindowTitle("Recorder");
    auto* form = new QFormLayout;
    fType = new QComboBox(this);
    fType->setObjectName("CBType");
    fType->setEditable(true);
    fType->addItems({"CV-01-02", "CV-12-01"});
    auto* typeLabel = new QLabel("Type", this);
    typeLabel->setObjectName("TypeLabel");
    form->addRow(typeLabel, fType);
    fSerial = new QLineEdit(this);
    fSerial->setObjectName("MESerial");
    // Each 9 requires a digit, and empty places show as '_'. Eleven characters are two, two and
    // five digits with two dashes.
    fSerial->setInputMask("99-99-99999;_");
    fSerial->setMaxLength(11);
    fSerial->setMinimumWidth(160);
    auto* serialLabel = new QLabel("Serial", this);
    serialLabel->setObjectName("SerialLabel");
    form->addRow(serialLabel, fSerial);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancelButtons(this));
}

void TDLGAddReg::accept() {
    fRegType = fType->currentText().toStdString();
    fRegSn.clear();
    // Non-digit characters such as the dashes are dropped, so "12-34-56789" gives "123456789".
    for (QChar c : fSerial->text())
        if (c.isDigit()) fRegSn += static_cast<char>(c.unicode());
    QDialog::accept();
}

} // namespace corvena
