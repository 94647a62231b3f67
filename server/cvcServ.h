#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/HttpTransfer.h"
#include "server/cvcTypes.h"
#include "xml/XMMF.h"

namespace corvena {

// Patience of the session; the defaults are the service client's own.
struct TSessionTimings {
    long PollMs = 100;         // one wait slice
    long PatienceMs = 45000;   // a transfer without progress this long is abandoned (450 polls)
    long ReadTimeoutMs = 30000;
    long ConnectTimeoutMs = 30000;
    int DownloadRetries = 5;   // retries of a download that left no file
};

// The client's HTTP session with the service: composes command URLs, runs
// each GET on a worker thread while the caller waits through its wait
// policy, parses the XML reply, signs in and keeps the PID, signs in again
// when the service says the PID is wrong, checks for updates and downloads
// files. Used from one thread; a command started while another one waits
// (a GUI event handled inside the wait) is refused, never interleaved.
class TcvServ {
public:
    TcvServ(std::string aServer, int32_t aPort, std::string aUrl);
    ~TcvServ();
    TcvServ(const TcvServ&) = delete;
    TcvServ& operator=(const TcvServ&) = delete;

    const std::string& Server() const { return fServer; }
    int32_t Port() const { return fPort; }
    const std::string& LoadUrl() const { return fLoadUrl; }
    const std::string& PID() const { return fPID; }
    bool IsConnect() const { return fIsConnect; }
    const std::string& Login() const { return fLogin; }
    const std::string& Password() const { return fPassword; }
    TXmlObject& ResultXml() { return *fResultXML; }
    // The reply element the caller asked for (ResultTeg), or null.
    TxmlTEG* ResultXmlTeg() const { return fResultXMLTeg; }

    // Setting the script starts a new command: the parameter list is cleared.
    void SetScript(const std::string& aScript);
    const std::string& Script() const { return fScript; }
    const std::string& ResultTeg() const { return FResultTeg; }
    void SetResultTeg(const std::string& aTeg) { FResultTeg = aTeg; }
    const std::string& AvaliableVersion() const { return fAvaliableVersion; }
    void SetAvaliableVersion(const std::string& aVersion) { fAvaliableVersion = aVersion; }
    const std::string& NewVerFilePath() const { return FNewVerFilePath; }

    // The composed command URL; names and values are percent-encoded.
    std::string Url() const;
    // Appends a parameter (a parameter of the same name is not replaced).
    void AddParam(const std::string& aParam, const std::string& aValue);

    // Runs the current command; aResult is the reply text (empty on any failure).
    void Get(std::string& aResult);
    // Signs in; returns the clinic GUID ("cGUID") and sets aResult.
    std::string Auth(const std::string& aScript, const std::string& aLogin, const std::string& aPassword,
                     TServerResult& aResult);
    TServerResult CheckUpdate();
    // Downloads into aFileStr (aURL empty: the current command URL), retrying
    // when no file arrived. True when the file is there.
    bool GetFile(const std::string& aFileStr, const std::string& aURL = {});
    // Downloads the installer named by the last update check into the folder
    // aPath; its path, or empty on failure. The file is never run from here.
    std::string Update(const std::string& aPath);
    void SetProxyPar(const TConnectionSettings& aConnectionSettings);

    void SetProxyServer(const std::string& v) { fHTTPSettings.ProxyServer = v; }
    void SetProxyPort(int32_t v) { fHTTPSettings.ProxyPort = v; }
    void SetProxyUsername(const std::string& v) { fHTTPSettings.ProxyUsername = v; }
    void SetProxyPassword(const std::string& v) { fHTTPSettings.ProxyPassword = v; }
    void SetBasicAuthentication(bool v) { fHTTPSettings.BasicAuthentication = v; }
    // The settings every new transfer's HTTP client gets.
    const THttpClientSettings& HttpSettings() const { return fHTTPSettings; }

    // Seams for the caller: how to wait, where progress goes.
    void SetWaitPolicy(TWaitPolicy aPolicy) { fWaitPolicy = std::move(aPolicy); }
    void SetProgressEvent(TProgressEvent aEvent) { fProgress = std::move(aEvent); }
    void SetTimings(const TSessionTimings& aTimings);
    const TSessionTimings& Timings() const { return fTimings; }
    // The running program's version (defaults to this build's).
    void SetProgramVersion(const std::string& aVersion) { fProgramVersion = aVersion; }
    const std::string& ProgramVersion() const { return fProgramVersion; }
    // Port the installer is fetched from (the service's default HTTP port).
    void SetUpdatePort(int32_t aPort) { fUpdatePort = aPort; }
    // True while a transfer is awaited.
    bool Busy() const { return fBusy; }

private:
    enum class TTransferOutcome { Done, Failed, Abandoned, Stopped, Refused };
    // Runs one transfer and waits for it: Done, Failed, Abandoned (no
    // progress for too long), Stopped (the wait policy said stop) or Refused
    // (another transfer is being awaited).
    TTransferOutcome RunTransfer(const std::string& aURL, const std::string& aToFolder, std::string& aResult,
                                 long* aHttpStatus = nullptr);
    struct TCommand {
        std::string Script;
        std::vector<std::pair<std::string, std::string>> Params;
        std::string ResultTeg;
    };
    // Signs in again with the stored login, then restores aCommand.
    bool Reauthenticate(const TCommand& aCommand);
    static bool IsPidWrongReply(const std::string& aFileStr);

    std::string fServer;
    int32_t fPort;
    std::string fLoadUrl;
    THttpClientSettings fHTTPSettings;
    std::string fScript;
    std::vector<std::pair<std::string, std::string>> fParamList;
    std::string fPID;
    std::unique_ptr<TXmlObject> fResultXML;
    bool fIsConnect = false;
    std::string fLogin;
    std::string fPassword; // as sent (reversed); kept in memory only, for re-authentication
    TxmlTEG* fResultXMLTeg = nullptr;
    std::string FResultTeg;
    std::string FNewVerFilePath;
    std::string fAvaliableVersion;
    std::string fProgramVersion;
    int32_t fUpdatePort = 80;
    TSessionTimings fTimings;
    TWaitPolicy fWaitPolicy;
    TProgressEvent fProgress;
    bool fBusy = false;
    bool fReauthenticating = false;
};

// What a sign-in reply ("Account") says.
struct TAccountReply {
    TServerResult Result = srConnectError;
    bool SignedIn = false; // a "TestAuth" without "info" was seen
    std::string PID, cGUID;
    std::string AvailableVersion; // in: the version known so far; out: the server's
    std::string UpdatePath;
};
// Reads "Account" of a parsed sign-in reply into aOut. A version text that
// is not a number throws EcvError, aOut keeping what came before it.
void ReadAccountReply(const TXmlObject& aReply, const std::string& aProgramVersion, TAccountReply& aOut);
// The version check of a "CVClient" element: srOk, srAvailableNewVersion
// (newer than ioAvailable) or srNeedToUpdate (its minimum is newer than the
// running program). ioAvailable and aUpdatePath take the element's values.
TServerResult CheckVersionElement(const TxmlTEG& aTeg, const std::string& aProgramVersion, std::string& ioAvailable,
                                  std::string& aUpdatePath);

// Splits a reply body into lines in UTF-8: a byte-order mark or an encoding
// of "utf-8" in the declaration selects UTF-8 or UTF-16, otherwise the text
// is Windows-1251 as the service writes it.
std::vector<std::string> ReplyLines(const std::string& aBody);

} // namespace corvena
