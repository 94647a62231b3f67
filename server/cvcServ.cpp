#include "server/cvcServ.h"

#include <chrono>
#include <filesystem>

#include "server/UrlEncoding.h"
#include "server/cvcVersion.h"
#include "util/FileIO.h"
#include "util/TextCodec.h"

namespace corvena {

namespace {

// The service marks an expired session with this "info" text.
constexpr const char* kPidIsWrong = "error 2: PID is wrong";

// Sets a flag for the lifetime of a scope.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& aFlag) : flag(aFlag) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;
};

std::vector<std::string> SplitLines(const std::string& aText) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < aText.size(); ++i) {
        char c = aText[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string Utf16BytesToUtf8(const std::string& aBytes, bool aBigEndian) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < aBytes.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(aBytes[i]);
        auto b1 = static_cast<unsigned char>(aBytes[i + 1]);
        units += static_cast<char16_t>(aBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    }
    return Utf16ToUtf8(units);
}

// Characters allowed unencoded in the installer's server path.
std::string EncodePath(const std::string& aPath) {
    std::string out;
    std::string::size_type start = 0;
    while (start <= aPath.size()) {
        auto slash = aPath.find('/', start);
        auto seg = aPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        out += PercentEncode(seg);
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace

std::vector<std::string> ReplyLines(const std::string& aBody) {
    if (aBody.size() >= 3 && aBody.compare(0, 3, "\xEF\xBB\xBF") == 0) return SplitLines(aBody.substr(3));
    if (aBody.size() >= 2 && aBody.compare(0, 2, "\xFF\xFE") == 0)
        return SplitLines(Utf16BytesToUtf8(aBody.substr(2), false));
    if (aBody.size() >= 2 && aBody.compare(0, 2, "\xFE\xFF") == 0)
        return SplitLines(Utf16BytesToUtf8(aBody.substr(2), true));
    auto firstEnd = aBody.find_first_of("\r\n");
    std::string first = AsciiLower(aBody.substr(0, firstEnd));
    if (first.rfind("<?xml", 0) == 0 &&
        (first.find("encoding=\"utf-8\"") != std::string::npos || first.find("encoding='utf-8'") != std::string::npos))
        return SplitLines(aBody);
    return SplitLines(Cp1251ToUtf8(aBody));
}

TcvServ::TcvServ(std::string aServer, int32_t aPort, std::string aUrl)
    : fServer(std::move(aServer)), fPort(aPort), fLoadUrl(std::move(aUrl)), fResultXML(std::make_unique<TXmlObject>()),
      fProgramVersion(ProgramVersionText()) {
    SetTimings(fTimings);
}

TcvServ::~TcvServ() = default;

void TcvServ::SetTimings(const TSessionTimings& aTimings) {
    fTimings = aTimings;
    fHTTPSettings.ReadTimeoutMs = aTimings.ReadTimeoutMs;
    fHTTPSettings.ConnectTimeoutMs = aTimings.ConnectTimeoutMs;
}

void TcvServ::SetScript(const std::string& aScript) {
    fParamList.clear();
    fScript = aScript;
}

void TcvServ::AddParam(const std::string& aParam, const std::string& aValue) { fParamList.emplace_back(aParam, aValue); }

std::string TcvServ::Url() const {
    std::string url = "http://" + fServer + ":" + std::to_string(fPort) + "/" + fLoadUrl + PercentEncode(fScript);
    if (fIsConnect) url += "&PID=" + PercentEncode(fPID);
    for (const auto& [name, value] : fParamList) url += "&" + PercentEncode(name) + "=" + PercentEncode(value);
    return url;
}

bool TcvServ::Reauthenticate(const TCommand& aCommand) {
    // The sign-in replaces the current command, which is then put back. The
    // repeated command may not trigger another sign-in.
    FlagGuard reauthenticating(fReauthenticating);
    TServerResult r = srOk;
    Auth("g_auth", fLogin, fPassword, r);
    fScript = aCommand.Script;
    fParamList = aCommand.Params;
    FResultTeg = aCommand.ResultTeg;
    return fIsConnect;
}

TcvServ::TTransferOutcome TcvServ::RunTransfer(const std::string& aURL, const std::string& aToFolder,
                                               std::string& aResult, long* aHttpStatus) {
    aResult.clear();
    if (aHttpStatus) *aHttpStatus = 0;
    // A command arriving from an event handled inside a wait must not interleave with the awaited one.
    if (fBusy) return TTransferOutcome::Refused;
    FlagGuard busy(fBusy);

    TDownLoader loader(aURL, aToFolder, fHTTPSettings);
    loader.Start();
    using Clock = std::chrono::steady_clock;
    const auto slice = std::chrono::milliseconds(fTimings.PollMs);
    const auto patience = std::chrono::milliseconds(fTimings.PatienceMs);
    auto lastProgress = Clock::now();
    int64_t lastCount = -1;
    if (fProgress) fProgress(0, 0);
    bool keepWaiting = true;
    while (!loader.Finished()) {
        if (fWaitPolicy)
            keepWaiting = fWaitPolicy(slice);
        else
            loader.WaitFinished(fTimings.PollMs);
        int64_t count = loader.WorkCount();
        if (count != lastCount) {
            // Moving data keeps the transfer alive however long it takes.
            lastCount = count;
            lastProgress = Clock::now();
            if (fProgress && count > 0) fProgress(count, loader.WorkTotal());
        }
        if (loader.Finished()) break;
        if (!keepWaiting) return TTransferOutcome::Stopped;
        if (Clock::now() - lastProgress >= patience) return TTransferOutcome::Abandoned;
    }
    if (fProgress) fProgress(loader.WorkCount(), loader.WorkTotal());
    aResult = loader.Result();
    if (aHttpStatus) *aHttpStatus = loader.HttpStatus();
    return loader.Succeeded() ? TTransferOutcome::Done : TTransferOutcome::Failed;
}

void TcvServ::Get(std::string& aResult) {
    aResult.clear();
    fResultXMLTeg = nullptr;
    // A command from an event handled inside another command's wait is
    // refused before it touches the session's state.
    if (fBusy) return;
    // The command as it stands now: an event handled during the wait may
    // not change what is repeated after a new sign-in.
    TCommand command{fScript, fParamList, FResultTeg};
    try {
        RunTransfer(Url(), {}, aResult);
        fResultXML->Clear();
        fResultXML->LoadFromStrings(ReplyLines(aResult));
        TxmlTEG* auth = fResultXML->TEGs().SearchByName("Auth");
        if (!auth) return;
        if (!command.ResultTeg.empty()) fResultXMLTeg = auth->SubTEGs().SearchByName(command.ResultTeg);
        // Sign in again and repeat the command once; a second such reply is
        // handed to the caller instead of looping.
        if (auth->ParamByName("info") != kPidIsWrong || fReauthenticating) return;
        aResult.clear();
        fResultXMLTeg = nullptr;
        if (!Reauthenticate(command)) return;
        FlagGuard repeating(fReauthenticating);
        Get(aResult);
    } catch (...) {
        // Exchanges never raise: the caller sees what it has.
    }
}

TServerResult CheckVersionElement(const TxmlTEG& aTeg, const std::string& aProgramVersion, std::string& ioAvailable,
                                  std::string& aUpdatePath) {
    TServerResult r = srOk;
    std::string available = aTeg.ParamByName("AvailableVersion");
    if (VersionNewer(available, ioAvailable)) r = srAvailableNewVersion;
    if (VersionNewer(aTeg.ParamByName("MustUpdateToVersion"), aProgramVersion)) r = srNeedToUpdate;
    ioAvailable = available;
    aUpdatePath = aTeg.ParamByName("UpdatePath");
    return r;
}

void ReadAccountReply(const TXmlObject& aReply, const std::string& aProgramVersion, TAccountReply& aOut) {
    aOut.Result = srConnectError;
    TxmlTEG* account = aReply.TEGs().SearchByName("Account");
    if (!account) return;
    for (const auto& child : account->SubTEGs()) {
        const TxmlTEG& c = *child;
        if (EqualsIgnoreCaseAscii(c.Name(), "TestAuth")) {
            if (!c.ParamByName("info").empty()) {
                aOut.Result = srAccessDenied;
            } else {
                aOut.Result = srOk;
                aOut.SignedIn = true;
                aOut.PID = c.ParamByName("PID");
                aOut.cGUID = c.ParamByName("cGUID");
            }
        } else if (EqualsIgnoreCaseAscii(c.Name(), "CVClient") && aOut.Result == srOk) {
            // Only after a successful "TestAuth".
            aOut.Result = CheckVersionElement(c, aProgramVersion, aOut.AvailableVersion, aOut.UpdatePath);
        }
    }
    if (!account->ParamByName("info").empty()) aOut.Result = srWrongPass;
}

std::string TcvServ::Auth(const std::string& aScript, const std::string& aLogin, const std::string& aPassword,
                          TServerResult& aResult) {
    if (fBusy) {
        aResult = srNoConnect;
        return {};
    }
    aResult = srOk;
    fIsConnect = false;
    fParamList.clear();
    FResultTeg.clear();
    SetScript(aScript);
    AddParam("Login", aLogin);
    AddParam("pwd", aPassword);
    fPID.clear();
    std::string text;
    Get(text);
    if (text.empty()) {
        aResult = srNoConnect;
        return {};
    }
    TAccountReply reply;
    reply.AvailableVersion = fAvaliableVersion;
    reply.UpdatePath = FNewVerFilePath;
    bool readAll = true;
    try {
        ReadAccountReply(*fResultXML, fProgramVersion, reply);
    } catch (...) {
        // What came before the fault counts; the result says no connection.
        readAll = false;
    }
    std::string guid;
    if (reply.SignedIn) {
        fPID = reply.PID;
        fLogin = aLogin;
        fPassword = aPassword;
        fIsConnect = !fPID.empty();
        guid = reply.cGUID;
    }
    fAvaliableVersion = reply.AvailableVersion;
    FNewVerFilePath = reply.UpdatePath;
    aResult = readAll ? reply.Result : srNoConnect;
    return guid;
}

TServerResult TcvServ::CheckUpdate() {
    SetScript("gq_check_update");
    FResultTeg = "CVClient";
    std::string text;
    Get(text);
    if (!fResultXMLTeg) return srConnectError;
    try {
        return CheckVersionElement(*fResultXMLTeg, fProgramVersion, fAvaliableVersion, FNewVerFilePath);
    } catch (...) {
        // A version text that is not a number is a malformed reply.
        return srConnectError;
    }
}

bool TcvServ::IsPidWrongReply(const std::string& aFileStr) {
    // A recording is binary; a small file starting with '<' may be the
    // service's XML envelope instead of the bytes asked for.
    std::error_code ec;
    auto size = std::filesystem::file_size(aFileStr, ec);
    if (ec || size > 65536) return false;
    std::string text;
    try {
        auto bytes = ReadFileBytes(aFileStr);
        text.assign(bytes.begin(), bytes.end());
    } catch (...) {
        return false;
    }
    // Decoded as a text reply is (a byte-order mark selects UTF-8 or
    // UTF-16), so an envelope the service sends in any of its encodings is
    // told apart from a recording.
    std::vector<std::string> lines;
    try {
        lines = ReplyLines(text);
    } catch (...) {
        return false;
    }
    bool opensElement = false;
    for (const auto& line : lines) {
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        opensElement = line[first] == '<';
        break;
    }
    if (!opensElement) return false;
    TXmlObject reply;
    try {
        reply.LoadFromStrings(lines);
    } catch (...) {
        return false;
    }
    TxmlTEG* auth = reply.TEGs().SearchByName("Auth");
    return auth && auth->ParamByName("info") == kPidIsWrong;
}

bool TcvServ::GetFile(const std::string& aFileStr, const std::string& aURL) {
    if (fBusy) return false;
    TCommand command{fScript, fParamList, FResultTeg};
    std::string url = aURL.empty() ? Url() : aURL;
    bool reauthDone = false;
    for (int attempt = 0;; ++attempt) {
        std::string result;
        long status = 0;
        auto outcome = RunTransfer(url, aFileStr, result, &status);
        // An expired session answers a command download with its XML
        // envelope (kept, it would pass for a recording forever) or with
        // 403 Forbidden. Sign in again, once, and fetch the real bytes.
        bool sessionExpired = false;
        if (outcome == TTransferOutcome::Done && aURL.empty() && IsPidWrongReply(aFileStr)) {
            std::error_code ec;
            std::filesystem::remove(aFileStr, ec);
            sessionExpired = true;
        } else if (outcome == TTransferOutcome::Done) {
            return true;
        } else if (outcome == TTransferOutcome::Failed && aURL.empty() && status == 403) {
            sessionExpired = true;
        }
        if (sessionExpired) {
            if (reauthDone || fLogin.empty() || !Reauthenticate(command)) return false;
            reauthDone = true;
            url = Url();
            continue;
        }
        // A refused transfer or one the caller stopped is not retried.
        if (outcome == TTransferOutcome::Refused || outcome == TTransferOutcome::Stopped ||
            attempt >= fTimings.DownloadRetries)
            return false;
    }
}

std::string TcvServ::Update(const std::string& aPath) {
    namespace fs = std::filesystem;
    // The file name comes from the server: it must name a file inside aPath.
    auto slash = FNewVerFilePath.rfind('/');
    if (slash == std::string::npos || FNewVerFilePath.empty() || FNewVerFilePath[0] != '/') return {};
    std::string name = FNewVerFilePath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return {};
    std::string file = (fs::path(aPath) / name).string();
    std::string url = "http://" + fServer + (fUpdatePort == 80 ? std::string() : ":" + std::to_string(fUpdatePort)) +
                      EncodePath(FNewVerFilePath);
    return GetFile(file, url) ? file : std::string();
}

void TcvServ::SetProxyPar(const TConnectionSettings& aSettings) {
    if (aSettings.Direct) {
        SetProxyServer({});
        SetProxyUsername({});
        SetBasicAuthentication(false);
        SetProxyPassword({});
        SetProxyPort(0);
    } else {
        SetProxyServer(aSettings.Server);
        SetProxyUsername(aSettings.Username);
        SetBasicAuthentication(aSettings.Authentication);
        SetProxyPassword(aSettings.Password);
        SetProxyPort(aSettings.Port);
    }
}

} // namespace corvena
