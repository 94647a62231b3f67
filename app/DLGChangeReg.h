#pragma once
#include <QDialog>

class QComboBox;

namespace corvena {

// "Change recorder": one recorder chosen from a list.
class TDLGChangeReg : public QDialog {
    Q_OBJECT
public:
    explicit TDLGChangeReg(QWidget* aParent = nullptr);
    void Add(const QString& aReg);
    // The chosen entry's position, -1 when none.
    int RegIndex() const;
    void SetRegIndex(int aIndex);

private:
    QComboBox* fList;
};

} // namespace corvena
