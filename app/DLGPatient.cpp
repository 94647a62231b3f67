/*
 * Builds the patient form. The left group holds names, sex, birth date, height and weight, and the
 * right group holds e-mail, telephone and comment. SetFields loads a TPatientFields into the
 * widgets and keeps a copy. accept rebuilds every field from the widgets and refuses with a
 * message while the last name, first name, telephone or sex is missing; otherwise it stores the
 * result in fFields. Height and weight use -1 for no value.
 */
#include "app/DLGPatient.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvena {

namespace {

// Bold labels mark the required fields in the form built below.
QLabel* Label(QWidget* aParent, const char* aName, const char* aText, bool aBold) {
    auto* label = new QLabel(QString::fromUtf8(aText), aParent);
    label->setObjectName(aName);
    if (aBold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QLineEdit* Edit(QWidget* aParent, const char* aName) {
    auto* e = new QLineEdit(aParent);
    e->setObjectName(aName);
    e->setMinimumWidth(200);
    return e;
}

// An up-down field whose -1 shows as empty: "no value".
QSpinBox* OptionalNumber(QWidget* aParent, const char* aName, int aMax) {
    auto* s = new QSpinBox(aParent);
    s->setObjectName(aName);
    s->setRange(-1, aMax);
    // A QSpinBox shows the special text at its minimum, so -1 appears blank; a new field starts at
    // 0.
    s->setSpecialValueText(" ");
    s->setGroupSeparatorShown(false);
    s->setValue(0);
    return s;
}

// Used only for a non-zero birth date.
QDate ToQDate(TDateTime aValue) {
    DateTimeParts p = DecodeDateTime(aValue);
    return QDate(p.Year, p.Month, p.Day);
}

} // namespace

TDLGPatient::TDLGPatient(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DLGPatient");
    setWindowTitle("Patient");
    auto* left = new QGroupBox(this);
    left->setObjectName("GBLeft");
    auto* lf = new QFormLayout(left);
    fLastname = Edit(left, "ELastname");
    lf->addRow(Label(left, "LastNameLabel", "Last name*", true), fLastname);
    fFirstname = Edit(left, "EFirstname");
    lf->addRow(Label(left, "FirstNameLabel", "First name*", true), fFirstname);
    fMiddlename = Edit(left, "EMiddlename");
    lf->addRow(Label(left, "MiddleNameLabel", "Patronymic", false), fMiddlename);
    fSex = new QComboBox(left);
    fSex->setObjectName("CBSex");
    // Fixed texts of the service's sex codes 0 and 1.
    fSex->addItem(QString::fromUtf8("Мужской"));
    fSex->addItem(QString::fromUtf8("Женский"));
    // No sex is preselected, and accept refuses until one is chosen.
    fSex->setCurrentIndex(-1);
    lf->addRow(Label(left, "SexLabel", "Sex*", true), fSex);
    // A record without a birth date shows this date, and dates before 1900 cannot be entered.
    fBirthDate = new QDateEdit(QDate(1970, 1, 1), left);
    fBirthDate->setObjectName("DTBirthDate");
    fBirthDate->setCalendarPopup(true);
    fBirthDate->setMinimumDate(QDate(1900, 1, 1));
    lf->addRow(Label(left, "BirthDateLabel", "Birth day", false), fBirthDate);
    fHeight = OptionalNumber(left, "EGrowth", 300);
    lf->addRow(Label(left, "HeightLabel", "Growth", false), fHeight);
    fWeight = OptionalNumber(left, "EWeight", 500);
    lf->addRow(Label(left, "WeightLabel", "Weight", false), fWeight);

    auto* right = new QGroupBox(this);
    right->setObjectName("GBRight");
    auto* rf = new QFormLayout(right);
    fEmail = Edit(right, "EEmail");
    rf->addRow(Label(right, "EmailLabel", "Email", false), fEmail);
    fTelephone = Edit(right, "ETelephone");
    rf->addRow(Label(right, "TelephoneLabel", "Telephone*", true), fTelephone);
    fComment = new QPlainTextEdit(right);
    fComment->setObjectName("MComment");
    rf->addRow(Label(right, "CommentLabel", "Comment", false), fComment);

    auto* groups = new QHBoxLayout;
    groups->addWidget(left);
    groups->addWidget(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(Label(this, "RequiredNote", "*Fields marked with an asterisk (*) are required.", false));
    layout->addWidget(OkCancelButtons(this));
}

void TDLGPatient::SetFields(const TPatientFields& f) {
    fFields = f;
    fLastname->setText(QString::fromStdString(f.Lastname));
    fFirstname->setText(QString::fromStdString(f.Firstname));
    fMiddlename->setText(QString::fromStdString(f.Middlename));
    // Sex codes 0 and 1 are the list positions of the two entries above.
    fSex->setCurrentIndex(static_cast<int>(f.Sex));
    // A zero birth date counts as none, and the date shown stays as it was.
    if (f.BirthDate != 0) fBirthDate->setDate(ToQDate(f.BirthDate));
    // Any negative value becomes -1, which the field shows as blank.
    fHeight->setValue(f.Height < 0 ? -1 : f.Height);
    fWeight->setValue(f.Weight < 0 ? -1 : f.Weight);
    fEmail->setText(QString::fromStdString(f.Email));
    fTelephone->setText(QString::fromStdString(f.Telephone));
    fComment->setPlainText(QString::fromStdString(f.Comment));
}

void TDLGPatient::accept() {
    TPatientFields f;
    f.Lastname = fLastname->text().trimmed().toStdString();
    f.Firstname = fFirstname->text().trimmed().toStdString();
    f.Middlename = fMiddlename->text().trimmed().toStdString();
    // Index 1 is female and any other index male; -1 is refused below anyway.
    f.Sex = fSex->currentIndex() == 1 ? TSex::Female : TSex::Male;
    f.Telephone = fTelephone->text().trimmed().toStdString();
    f.Comment = fComment->toPlainText().toStdString();
    f.Height = fHeight->value() < 0 ? -1 : fHeight->value();
    f.Weight = fWeight->value() < 0 ? -1 : fWeight->value();
    QDate d = fBirthDate->date();
    f.BirthDate = EncodeDate(d.year(), d.month(), d.day());
    f.Email = fEmail->text().trimmed().toStdString();
    // The names and telephone are trimmed first, so a field holding only spaces counts as empty.
    if (f.Lastname.empty() || f.Firstname.empty() || f.Telephone.empty() || fSex->currentIndex() < 0) {
        QString text = QString::fromUtf8("Не все обязательные поля были заполнены.");
        // The message goes to OnInform when it is set, otherwise to a box over the dialog; the
        // dialog stays open and fFields is unchanged.
        if (OnInform) OnInform(text); else ShowInformBox(this, text);
        return;
    }
    fFields = f;
    QDialog::accept();
}

} // namespace corvena
