#pragma once
#include <QDialog>

class QPlainTextEdit;
class QKeyEvent;

namespace corvena {

// "Diagnosis": the physician's text for a record. Save or Ctrl+Enter keeps
// it, Close or Esc drops it.
class TDlgDiagnosis : public QDialog {
    Q_OBJECT
public:
    explicit TDlgDiagnosis(QWidget* aParent = nullptr);
    QString Diagnosis() const;
    void SetDiagnosis(const QString& aText);

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
    void keyPressEvent(QKeyEvent* aEvent) override;

private:
    static bool IsSaveKey(const QKeyEvent& aKey);
    QPlainTextEdit* fMemo;
};

} // namespace corvena
