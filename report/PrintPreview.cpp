#include "report/PrintPreview.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvena {

TDLGPrint::TDLGPrint(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DLGPrint");
    setWindowTitle("Print preview");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Print preview", this));
}

void WriteReportPdf(const std::string&, TcvECGObject&, const TRecObject*, float, float) {}

} // namespace corvena
