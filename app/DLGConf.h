#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "app/DialogSupport.h"
#include "config/ConnectionSettings.h"

class QRadioButton;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;

namespace corvena {

// One language the preferences offer: its description and its file.
struct TLanguageEntry {
    std::string Description;
    std::string FileName;
};

// "Preferences": the connection (direct or through a proxy) and the
// interface language.
class TDLGConf : public QDialog {
    Q_OBJECT
public:
    explicit TDLGConf(QWidget* aParent = nullptr);

    void SetParams(const TConnectionSettings& aParams);
    const TConnectionSettings& Params() const { return fParams; }
    void SetLanguages(const std::vector<TLanguageEntry>& aLanguages, const std::string& aCurrentFile);
    // The chosen language's file, empty when none is chosen.
    std::string ChosenLanguage() const;

    TInformFn OnInform;
    void accept() override;

private:
    void ApplyEnabling();

    TConnectionSettings fParams;
    std::vector<TLanguageEntry> fLanguages;
    QRadioButton* fDirect;
    QRadioButton* fProxy;
    QGroupBox* fProxyGroup;
    QLineEdit* fServer;
    QLineEdit* fPort;
    QCheckBox* fAuthentication;
    QLineEdit* fLogin;
    QLineEdit* fPassword;
    QComboBox* fLanguage;
};

} // namespace corvena
