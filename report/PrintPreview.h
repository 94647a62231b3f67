#pragma once
// Placeholder print preview: the interface the main window uses. Replaced by
// the real preview and report pages.
#include <QDialog>
#include <string>

namespace corvena {

class TcvECGObject;
class TRecObject;

class TDLGPrint : public QDialog {
    Q_OBJECT
public:
    explicit TDLGPrint(QWidget* aParent = nullptr);
    void SetECG(TcvECGObject* aECG) { fECG = aECG; }
    void SetRecor(const TRecObject* aRec) { fRec = aRec; }

private:
    TcvECGObject* fECG = nullptr;
    const TRecObject* fRec = nullptr;
};

void WriteReportPdf(const std::string& aPdfPath, TcvECGObject& aECG, const TRecObject* aRec, float aScale, float aRate);

} // namespace corvena
