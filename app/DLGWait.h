#pragma once
#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;

namespace corvena {

// "Please wait": shown while the service is awaited; its bar follows the
// transfer and Cancel abandons the wait.
class TDLGWait : public QDialog {
    Q_OBJECT
public:
    explicit TDLGWait(QWidget* aParent = nullptr);
    // aKind 0: a transfer begins, aValue its expected size; 1: aValue so far.
    void MyProgress(int aKind, int64_t aValue);
    void SetStep(const QString& aText);
    bool Cancelled() const { return fCancelled; }
    void ResetCancel() { fCancelled = false; }

private:
    QLabel* fLabel;
    QLabel* fStep;
    QProgressBar* fBar;
    bool fCancelled = false;
    int64_t fMax = 0;
};

} // namespace corvena
