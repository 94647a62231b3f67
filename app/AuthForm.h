#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "app/DialogSupport.h"

class QComboBox;
class QLineEdit;
class QCheckBox;
class QPushButton;

namespace corvena {

class TcvcConfig;

// "Enter password": the login, its password (a saved one shows as
// "*****"), and the three choices of what follows the sign-in.
class TAuthForm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kSavedMarker = "*****";

    TAuthForm(TcvcConfig& aConfig, QWidget* aParent = nullptr);

    QString UserText() const;
    // Sets the user (the saved-password marker follows).
    void SetUserText(const QString& aUser);
    // The typed password, or the saved one when the marker was left.
    std::string Password() const;
    void SetPasswordText(const QString& aText);
    bool SavePass() const;
    bool AutoSynch() const;
    bool IsUpdateAll() const;

    // Asked when "Ok" closes the dialog; false keeps it open.
    std::function<bool()> OnAcceptCheck;
    std::function<void()> OnConnectSettings;
    TInformFn OnInform;

    void accept() override;

private:
    void ApplySavedMarker();

    TcvcConfig& fConfig;
    QComboBox* fUser;
    QLineEdit* fPass;
    QCheckBox* fSavePass;
    QCheckBox* fAutoSynch;
    QCheckBox* fUpdateAll;
    QPushButton* fConnectSettings;
};

} // namespace corvena
