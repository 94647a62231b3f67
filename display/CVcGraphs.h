#pragma once
// Placeholder record view manager: the interface the main window uses, with
// a label in place of the traces. Replaced by the real views.
#include <QObject>
#include <functional>

class QLabel;
class QWidget;

namespace corvena {

class TcvECGObject;

class TcvViewManager : public QObject {
    Q_OBJECT
public:
    explicit TcvViewManager(QObject* aParent = nullptr);
    ~TcvViewManager() override;

    void SetViewBkPanel(QWidget* aPanel);
    void SetECGPanel(QWidget* aPanel);
    void SetInfoPanel(QWidget* aPanel);
    void SetModifiedRec(std::function<void(TcvECGObject&)> aHandler);
    void Initialize();
    void ShowECG(TcvECGObject& aECG);
    void HideECG() {}
    void SaveDeats();
    void SetPrintHandler(std::function<void(TcvECGObject&)> aHandler);

private:
    QWidget* fViewBk = nullptr;
    QWidget* fECGPanel = nullptr;
    QWidget* fInfo = nullptr;
    QLabel* fLabel = nullptr;
    std::function<void(TcvECGObject&)> fModifiedRec;
    std::function<void(TcvECGObject&)> fPrint;
};

} // namespace corvena
