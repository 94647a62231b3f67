#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConnectionSettings.h"
#include "config/DataRoot.h"
#include "xml/XMMF.h"

namespace corvena {

class TClientObject;

// What the client remembers between runs: the configuration document
// (config/config.xml: logins, saved passwords, language, proxy profile, the
// service's URL) and the local database (Data/ClientsDB.xmmf: one "Client"
// element per clinic signed in from this computer). Both are read when the
// store is created and written together by SaveToFile; everything in between
// changes only the documents in memory.
class TcvcConfig {
public:
    // Reads both files of the data root; missing files give empty documents.
    explicit TcvcConfig(const TDataPaths& aPaths);
    // The same with explicit file names.
    TcvcConfig(std::filesystem::path aConfigFile, std::filesystem::path aClientsDB);
    TcvcConfig(const TcvcConfig&) = delete;
    TcvcConfig& operator=(const TcvcConfig&) = delete;

    // Fills the clinic from its "Client" element (matched by ID); without
    // one the object keeps what it has.
    void LoadClient(TClientObject& aClient);
    // Replaces (or appends) the clinic's "Client" element. If writing fails
    // the previous element is kept.
    void SaveClient(TClientObject& aClient);
    // IDs of the clinics in the database, in file order.
    std::vector<std::string> ClientIDs() const;

    // The last login and its saved password (empty when none).
    void LastLoginVal(std::string& aLogin, std::string& aPassword) const;
    // The saved password of a login (the last "Login" of that user), or empty.
    std::string Pass(std::string_view aLogin) const;
    // Records a successful sign-in: the login, its password when SavePass
    // is on, and the clinic it signed in to.
    void LoginVal(std::string_view aLogin, std::string_view aPass, std::string_view acGUID);

    // Writes config/config.xml (text, Windows-1251, mode 0600: it holds
    // saved passwords) and Data/ClientsDB.xmmf (binary, mode 0600: patient
    // data), each replaced atomically, creating the folders when missing.
    void SaveToFile();
    void SaveToFile(const std::filesystem::path& aConfigFile);

    // User names of the known logins, as read at creation.
    const std::vector<std::string>& Logins() const { return fLogins; }
    // The clinic of the first login named like LastLogin, or empty.
    std::string LastcGUID() const;

    std::string ConnectionProfile() const { return Attr("ConnectionProfile"); }
    void SetConnectionProfile(std::string_view v) { SetAttr("ConnectionProfile", v); }
    bool SavePass() const { return Attr("SavePass") == "1"; }
    void SetSavePass(bool v) { SetAttr("SavePass", v ? "1" : "0"); }
    std::string LastLogin() const { return Attr("LastLogin"); }
    void SetLastLogin(std::string_view v) { SetAttr("LastLogin", v); }
    std::string Language() const { return Attr("Language"); }
    void SetLanguage(std::string_view v) { SetAttr("Language", v); }
    bool AutoSynch() const { return Attr("AutoSynch") == "1"; }
    void SetAutoSynch(bool v) { SetAttr("AutoSynch", v ? "1" : "0"); }
    std::string KnownVersion() const { return Attr("KnownVersion"); }
    void SetKnownVersion(std::string_view v) { SetAttr("KnownVersion", v); }
    // The service's base URL ("ServiceUrl"); kDefaultServiceUrl until set.
    static constexpr std::string_view kDefaultServiceUrl = "http://127.0.0.1:8080";
    std::string ServiceUrl() const;
    void SetServiceUrl(std::string_view v) { SetAttr("ServiceUrl", v); }
    // The service's web site ("WebAddress"), named by the about box and
    // printed under every report page; kDefaultWebAddress until set.
    static constexpr std::string_view kDefaultWebAddress = "www.corvena.com";
    std::string WebAddress() const;
    void SetWebAddress(std::string_view v) { SetAttr("WebAddress", v); }

    // The active connection profile. Reading may add the profile (and the
    // "ConnectionProfile" attribute) when missing. Throws EcvError when
    // "Port" is not a number or "Direct"/"Authentication" not a Boolean text.
    TConnectionSettings ConSettings();
    void SetConSettings(const TConnectionSettings& aSettings);

    TXmlObject& ConfigXml() { return *fConfigXml; }
    TXmlObject& ClientsDB() { return *fClientsDB; }
    TxmlTEG& ClientsTEG() { return *fClientsTEG; }
    TxmlTEG& ConfigTEG() { return *fConfigTEG; }
    const std::filesystem::path& ConfigFileName() const { return fConfigFile; }
    const std::filesystem::path& ClientsDBFileName() const { return fClientsDBFile; }

private:
    std::string Attr(std::string_view aName) const;
    void SetAttr(std::string_view aName, std::string_view aValue);
    TxmlTEG* FindClient(std::string_view aID) const;
    TxmlTEG* ActiveProfile();
    const TxmlTEG* FindLogin(std::string_view aUser, bool aLast) const;

    std::filesystem::path fConfigFile;
    std::filesystem::path fClientsDBFile;
    std::unique_ptr<TXmlObject> fConfigXml;
    std::unique_ptr<TXmlObject> fClientsDB;
    TxmlTEG* fClientsTEG = nullptr;
    std::vector<std::string> fLogins;
    TxmlTEG* fConfigTEG = nullptr;
};

// Boolean text as the configuration stores it: "-1"/"0" written, and any
// integer (non-zero is true), "True" or "False" (any case) understood.
// Throws EcvError "'<text>' is not a valid boolean value" otherwise.
bool ConfigStrToBool(std::string_view aText);
// Decimal (or "$" hex) integer; throws "'<text>' is not a valid integer value".
int32_t ConfigStrToInt(std::string_view aText);

} // namespace corvena
