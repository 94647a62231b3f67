#pragma once
#include <QDialog>

#include "app/DialogSupport.h"
#include "server/cvcClientCore.h"

class QLineEdit;
class QComboBox;
class QDateEdit;
class QSpinBox;
class QPlainTextEdit;

namespace corvena {

// "Patient": a patient's card. Last name, first name, sex and telephone are
// required; weight and height may stay empty (-1).
class TDLGPatient : public QDialog {
    Q_OBJECT
public:
    explicit TDLGPatient(QWidget* aParent = nullptr);

    // The card's values; writing fills the controls.
    TPatientFields Fields() const { return fFields; }
    void SetFields(const TPatientFields& aFields);

    TInformFn OnInform;
    void accept() override;

private:
    TPatientFields fFields;
    QLineEdit* fLastname;
    QLineEdit* fFirstname;
    QLineEdit* fMiddlename;
    QComboBox* fSex;
    QDateEdit* fBirthDate;
    QSpinBox* fHeight;
    QSpinBox* fWeight;
    QLineEdit* fEmail;
    QLineEdit* fTelephone;
    QPlainTextEdit* fComment;
};

} // namespace corvena
