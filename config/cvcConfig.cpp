/*
 * Loads the configuration document and the clinic database into two XML objects when constructed,
 * keeps pointers to their top elements, and serves typed reads and writes on them. Attributes of
 * the "config" element hold simple settings, and its "Login" children hold sign-ins with scrambled
 * passwords. A child with a matching "Name" holds the proxy profile. Clinic elements live only
 * under the database's "Clients" element. Nothing reaches disk until SaveToFile writes both files.
 */
#include "config/cvcConfig.h"

#include "client/cvcClient.h"
#include "config/PasswordScrambler.h"
#include "util/FileIO.h"
#include "util/TextCodec.h"
#include "util/cvError.h"

namespace corvena {

namespace {
// Owner read and write only; both files are written with this mode.
constexpr unsigned kPrivateFileMode = 0600;

// Returns the first top element with that name, appending one when there is none.
TxmlTEG* FindOrAddTop(TXmlObject& aDoc, std::string_view aName) {
    TxmlTEG* t = aDoc.TEGs().SearchByName(aName);
    return t ? t : aDoc.TEGs().AddTEG(aName);
}

TxmlTEG* FindOrAddChild(TxmlTEG& aParent, std::string_view aName) {
    TxmlTEG* t = aParent.SubTEGs().SearchByName(aName);
    return t ? t : aParent.SubTEGs().AddTEG(aName);
}

void MakeFolder(const std::filesystem::path& aDir) {
    // An empty parent (a bare file name) means the current folder, which needs no creating.
    if (aDir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(aDir, ec);
    if (ec) throw EcvError("Cannot create folder \"" + aDir.string() + "\": " + ec.message());
}

const TXmlParam* FindParam(const TxmlTEG& aTEG, std::string_view aName) { return aTEG.Params().SearchByName(aName); }
} // namespace

bool ConfigStrToBool(std::string_view aText) {
    int32_t v;
    // Integers are tried first, so "-1" and "5" read as true and "0" as false. Only after that are
    // "True" and "False" matched.
    if (TryParseXmlInteger(aText, v)) return v != 0;
    if (EqualsIgnoreCaseAscii(aText, "True")) return true;
    if (EqualsIgnoreCaseAscii(aText, "False")) return false;
    throw EcvError("'" + std::string(aText) + "' is not a valid boolean value");
}

int32_t ConfigStrToInt(std::string_view aText) {
    int32_t v;
    if (!TryParseXmlInteger(aText, v)) throw EcvError("'" + std::string(aText) + "' is not a valid integer value");
    return v;
}

TcvcConfig::TcvcConfig(const TDataPaths& aPaths) : TcvcConfig(aPaths.ConfigFile(), aPaths.ClientsDB()) {}

TcvcConfig::TcvcConfig(std::filesystem::path aConfigFile, std::filesystem::path aClientsDB)
    : fConfigFile(std::move(aConfigFile)), fClientsDBFile(std::move(aClientsDB)),
      fConfigXml(std::make_unique<TXmlObject>()), fClientsDB(std::make_unique<TXmlObject>()) {
    // A missing file is a first run, not an error.
    fConfigXml->LoadFromFile(fConfigFile);
    fConfigTEG = FindOrAddTop(*fConfigXml, "config");
    // The clinics' data live only in the database file.
    for (int i = fConfigTEG->SubTEGs().Count() - 1; i >= 0; --i)
        if (fConfigTEG->SubTEGs()[i]->Name() == "Clients") fConfigTEG->SubTEGs().DeleteObject(i);
    if (TxmlTEG* logins = fConfigTEG->SubTEGs().SearchByName("Logins"))
        for (const auto& l : logins->SubTEGs()) fLogins.push_back(l->ParamByName("User"));

    fClientsDB->LoadFromFile(fClientsDBFile);
    fClientsTEG = FindOrAddTop(*fClientsDB, "Clients");
}

std::string TcvcConfig::Attr(std::string_view aName) const { return fConfigTEG->ParamByName(aName); }

void TcvcConfig::SetAttr(std::string_view aName, std::string_view aValue) { fConfigTEG->AddParam(aName, aValue); }

std::string TcvcConfig::ServiceUrl() const {
    std::string v = Attr("ServiceUrl");
    return v.empty() ? std::string(kDefaultServiceUrl) : v;
}

std::string TcvcConfig::WebAddress() const {
    std::string v = Attr("WebAddress");
    return v.empty() ? std::string(kDefaultWebAddress) : v;
}

TxmlTEG* TcvcConfig::FindClient(std::string_view aID) const {
    // Only elements named kElementName count, and the first one with a matching ID wins.
    for (const auto& c : fClientsTEG->SubTEGs())
        if (c->Name() == TClientObject::kElementName) {
            const TXmlParam* id = FindParam(*c, "ID");
            if (id && id->Value() == aID) return c.get();
        }
    return nullptr;
}

std::vector<std::string> TcvcConfig::ClientIDs() const {
    std::vector<std::string> ids;
    for (const auto& c : fClientsTEG->SubTEGs())
        if (c->Name() == TClientObject::kElementName) ids.push_back(c->ParamByName("ID"));
    return ids;
}

void TcvcConfig::LoadClient(TClientObject& aClient) {
    if (TxmlTEG* e = FindClient(aClient.ID())) aClient.LoadFromXML(*e);
}

void TcvcConfig::SaveClient(TClientObject& aClient) {
    TxmlTEGList& list = fClientsTEG->SubTEGs();
    TxmlTEG* old = FindClient(aClient.ID());
    // Written into a fresh element first: a failure (a record whose number
    // is not a number) leaves the stored clinic as it was.
    TxmlTEG* fresh = list.AddTEG(TClientObject::kElementName);
    try {
        aClient.SaveToXML(*fresh);
    } catch (...) {
        list.DeleteObject(list.Count() - 1);
        throw;
    }
    // The fresh element is moved into the old one's place so file order is kept. With [A, B, C]
    // and B saved, fresh goes to index 3, the swap gives [A, fresh, C, B], and deleting index 3
    // leaves [A, fresh, C]. A new clinic stays appended.
    if (old) {
        int oldIndex = list.IndexOf(old);
        int newIndex = list.Count() - 1;
        list.Swap(oldIndex, newIndex);
        list.DeleteObject(newIndex);
    }
    // Marks the database document as changed; the write itself waits for SaveToFile.
    fClientsDB->SetModified(true);
}

// With aLast false the first "Login" whose "User" matches is returned, and with aLast true the
// last one. Returns nullptr when there is no "Logins" element or no match.
const TxmlTEG* TcvcConfig::FindLogin(std::string_view aUser, bool aLast) const {
    const TxmlTEG* found = nullptr;
    TxmlTEG* logins = fConfigTEG->SubTEGs().SearchByName("Logins");
    if (!logins) return nullptr;
    for (const auto& l : logins->SubTEGs()) {
        const TXmlParam* u = FindParam(*l, "User");
        if (u && u->Value() == aUser) {
            found = l.get();
            if (!aLast) break;
        }
    }
    return found;
}

std::string TcvcConfig::Pass(std::string_view aLogin) const {
    // Uses the last match, while LastcGUID and LoginVal use the first. With duplicate users they
    // can read different elements.
    const TxmlTEG* l = FindLogin(aLogin, true);
    if (!l) return {};
    const TXmlParam* p = FindParam(*l, "Password");
    return p ? UnscramblePassword(p->Value()) : std::string();
}

void TcvcConfig::LastLoginVal(std::string& aLogin, std::string& aPassword) const {
    aLogin = LastLogin();
    aPassword = Pass(aLogin);
}

std::string TcvcConfig::LastcGUID() const {
    const TxmlTEG* l = FindLogin(LastLogin(), false);
    return l ? l->ParamByName("cGUID") : std::string();
}

void TcvcConfig::LoginVal(std::string_view aLogin, std::string_view aPass, std::string_view acGUID) {
    TxmlTEG* logins = FindOrAddChild(*fConfigTEG, "Logins");
    TxmlTEG* login = nullptr;
    for (const auto& l : logins->SubTEGs()) {
        const TXmlParam* u = FindParam(*l, "User");
        if (u && u->Value() == aLogin) {
            login = l.get();
            break;
        }
    }
    // A new login gets a Password attribute only when SavePass is on.
    if (!login) {
        login = logins->SubTEGs().AddTEG("Login");
        login->AddParam("User", aLogin);
        if (SavePass()) login->AddParam("Password", ScramblePassword(aPass));
    } else if (FindParam(*login, "Password")) {
        // Switching saving off empties a stored password rather than keeping it.
        login->AddParam("Password", SavePass() ? ScramblePassword(aPass) : std::string());
    } else if (SavePass()) {
        // An existing login without a stored password gains one once saving is on.
        login->AddParam("Password", ScramblePassword(aPass));
    }
    // The clinic GUID is updated on every sign-in, whatever SavePass says.
    login->AddParam("cGUID", acGUID);
}

TxmlTEG* TcvcConfig::ActiveProfile() {
    std::string name = ConnectionProfile();
    // Reading changes the document: an unset profile name becomes "profile1", and the next
    // SaveToFile writes it.
    if (name.empty()) {
        name = "profile1";
        SetConnectionProfile(name);
    }
    // Any child of "config" with a matching "Name" attribute is taken, whatever its element name,
    // and the first one wins.
    for (const auto& c : fConfigTEG->SubTEGs()) {
        const TXmlParam* n = FindParam(*c, "Name");
        if (n && n->Value() == name) return c.get();
    }
    // Named after the attribute, so that a profile named there but missing
    // is created once rather than a new "profile1" at every read.
    TxmlTEG* p = fConfigTEG->SubTEGs().AddTEG("ConnectionProfile");
    p->AddParam("Name", name);
    return p;
}

TConnectionSettings TcvcConfig::ConSettings() {
    TConnectionSettings s;
    // Attributes that are absent keep the TConnectionSettings defaults (Direct true, no server),
    // and unknown ones are ignored. A bad Port, Direct or Authentication value throws here.
    for (const auto& p : ActiveProfile()->Params()) {
        const std::string& n = p->Name();
        if (n == "Direct") s.Direct = ConfigStrToBool(p->Value());
        else if (n == "Authentication") s.Authentication = ConfigStrToBool(p->Value());
        else if (n == "Port") s.Port = ConfigStrToInt(p->Value());
        else if (n == "Server") s.Server = p->Value();
        else if (n == "Username") s.Username = p->Value();
        else if (n == "Password") s.Password = UnscramblePassword(p->Value());
    }
    return s;
}

void TcvcConfig::SetConSettings(const TConnectionSettings& s) {
    TxmlTEG* p = ActiveProfile();
    // Booleans are written as "-1"/"0", which ConfigStrToBool reads back as true/false.
    p->AddParam("Direct", s.Direct ? "-1" : "0");
    p->AddParam("Server", s.Server);
    p->AddParam("Port", std::to_string(s.Port));
    p->AddParam("Username", s.Username);
    // The proxy password is stored scrambled whether or not SavePass is on.
    p->AddParam("Password", ScramblePassword(s.Password));
    p->AddParam("Authentication", s.Authentication ? "-1" : "0");
}

void TcvcConfig::SaveToFile() { SaveToFile(fConfigFile); }

void TcvcConfig::SaveToFile(const std::filesystem::path& aConfigFile) {
    MakeFolder(aConfigFile.parent_path());
    // Both folders are made first, so a folder that cannot be created throws before either file is
    // replaced.
    MakeFolder(fClientsDBFile.parent_path());
    // The configuration goes to aConfigFile, but the database always goes to the file given at
    // construction. The two writes are separate: if the second throws, the first file has already
    // been replaced.
    WriteFileAtomic(aConfigFile, Utf8ToCp1251(fConfigXml->SaveToText()), kPrivateFileMode);
    std::vector<uint8_t> db = fClientsDB->SaveToBytes();
    WriteFileAtomic(fClientsDBFile, db, kPrivateFileMode);
}

} // namespace corvena
