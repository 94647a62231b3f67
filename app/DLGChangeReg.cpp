/*
 * Offers a single list of recorders: the caller fills it with Add, can preset an entry with
 * SetRegIndex, and reads the chosen position with RegIndex after the dialog closes.
 */
#include "app/DLGChangeReg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/DialogSupport.h"

namespace corvena {

TDLGChangeReg::TDLGChangeReg(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DLGChangeReg");
    setWindowTitle("Change recorder");
    auto* group = new QGroupBox("Select recorder", this);
    group->setObjectName("SelectRegGroup");
    auto* gl = new QVBoxLayout(group);
    fList = new QComboBox(group);
    fList->setObjectName("CBRegs");
    fList->setMinimumWidth(320);
    gl->addWidget(fList);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancelButtons(this));
}

void TDLGChangeReg::Add(const QString& aReg) {
    fList->addItem(aReg);
    // When nothing is current yet, the first entry added becomes the choice, and later entries
    // leave the choice as it is.
    if (fList->currentIndex() < 0) fList->setCurrentIndex(0);
}

// -1 when the list is empty.
int TDLGChangeReg::RegIndex() const { return fList->currentIndex(); }
void TDLGChangeReg::SetRegIndex(int aIndex) { fList->setCurrentIndex(aIndex); }

} // namespace corvena
