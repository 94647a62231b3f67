#pragma once
#include <QDialog>

class QPlainTextEdit;

namespace corvena {

// "Diagnosis": the physician's text for a record. Save or Ctrl+Enter keeps
// it, Close or Esc drops it.
class TDlgDiagnosis : public QDialog {
    Q_OBJECT
public:
    explicit TDlgDiagnosis(QWidget* aParent = nullptr);
    QString Diagnosis() const;
    void SetDiagnosis(const QString& aText);

private:
    QPlainTextEdit* fMemo;
};

} // namespace corvena
