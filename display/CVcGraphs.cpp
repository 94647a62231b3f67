/*
 * Lays a centred label into the background panel and shows in it the file name and channel count
 * of each recording passed to ShowECG. The setters only store panels and handlers. Initialize
 * returns early when there is no background panel or the label already exists. Otherwise it reuses
 * the panel's layout or gives the panel a vertical one.
 */
#include "display/CVcGraphs.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ecg/cvECGObject.h"

namespace corvena {

TcvViewManager::TcvViewManager(QObject* aParent) : QObject(aParent) {}
TcvViewManager::~TcvViewManager() = default;

void TcvViewManager::SetViewBkPanel(QWidget* aPanel) { fViewBk = aPanel; }
void TcvViewManager::SetECGPanel(QWidget* aPanel) { fECGPanel = aPanel; }
void TcvViewManager::SetInfoPanel(QWidget* aPanel) { fInfo = aPanel; }
void TcvViewManager::SetModifiedRec(std::function<void(TcvECGObject&)> aHandler) { fModifiedRec = std::move(aHandler); }
void TcvViewManager::SetPrintHandler(std::function<void(TcvECGObject&)> aHandler) { fPrint = std::move(aHandler); }

void TcvViewManager::Initialize() {
    if (!fViewBk || fLabel) return;
    auto* layout = fViewBk->layout() ? fViewBk->layout() : new QVBoxLayout(fViewBk);
    fLabel = new QLabel(fViewBk);
    fLabel->setObjectName("PlaceholderView");
    fLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(fLabel);
}

void TcvViewManager::ShowECG(TcvECGObject& aECG) {
    if (fLabel)
        fLabel->setText(QString("%1\n%2 channels").arg(QString::fromStdString(aECG.FileName())).arg(aECG.REG_ChannelCount()));
}

void TcvViewManager::SaveDeats() {}

} // namespace corvena
