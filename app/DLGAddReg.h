#pragma once
#include <QDialog>
#include <string>

class QComboBox;
class QLineEdit;

namespace corvena {

// "Recorder": a recorder's type and its nine-digit serial number.
class TDLGAddReg : public QDialog {
    Q_OBJECT
public:
    explicit TDLGAddReg(QWidget* aParent = nullptr);
    const std::string& RegType() const { return fRegType; }
    // The serial's digits, without the separators of the mask.
    const std::string& RegSn() const { return fRegSn; }
    void accept() override;

private:
    QComboBox* fType;
    QLineEdit* fSerial;
    std::string fRegType, fRegSn;
};

} // namespace corvena
