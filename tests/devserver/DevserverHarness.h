#pragma once
// Starts corvena-server in-process on a free loopback port and talks to it
// over HTTP the way the client does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "devserver/ServerApp.h"
#include "util/DateTime.h"
#include "util/FileIO.h"
#include "util/TextCodec.h"
#include "xml/XMMF.h"

namespace corvena::devserver::testing {

// Percent-encodes everything but unreserved characters, as a careful client would.
inline std::string Enc(std::string_view s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

inline std::string Reversed(const std::string& s) { return ReverseCharacters(s); }

struct Reply {
    int Status = 0;
    std::string Body;                 // raw bytes
    std::unique_ptr<TXmlObject> Xml;  // parsed as the client parses it
    // The top-level element of that name, or nullptr.
    TxmlTEG* Top(std::string_view aName) const { return Xml ? Xml->TEGs().SearchByName(aName) : nullptr; }
    // "Auth" / aChild.
    TxmlTEG* InAuth(std::string_view aChild) const {
        TxmlTEG* auth = Top("Auth");
        return auth ? auth->SubTEGs().SearchByName(aChild) : nullptr;
    }
    std::string AuthInfo() const {
        TxmlTEG* auth = Top("Auth");
        return auth ? auth->ParamByNameEx("info", "<no info>") : "<no Auth>";
    }
};

// A stepping clock for the stored stamps, so incremental replies can be
// tested without sleeping.
struct TestClock {
    std::shared_ptr<std::atomic<double>> Now = std::make_shared<std::atomic<double>>(EncodeDateTime({2026, 3, 2, 10, 0, 0, 0}));
    void AdvanceSeconds(double s) { Now->store(Now->load() + s / 86400.0); }
    std::function<TDateTime()> Fn() const {
        auto n = Now;
        return [n] { return n->load(); };
    }
};

class ServerHarness {
public:
    explicit ServerHarness(ServerOptions aOptions = {}, bool aUseTestClock = true) {
        std::random_device rd;
        fDir = std::filesystem::temp_directory_path() / ("corvena-devserver-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(fDir);
        aOptions.Db = fDir / "server.sqlite";
        aOptions.Recordings = fDir / "recordings";
        aOptions.Listen = "127.0.0.1";
        aOptions.Port = 0;
        fApp = std::make_unique<ServerApp>(aOptions, ServerApp::Log{}, aUseTestClock ? Clock.Fn() : std::function<TDateTime()>{});
    }
    ~ServerHarness() {
        fApp->Stop();
        fApp.reset();
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
    }
    void Start() { fPort = fApp->Start(); }

    ServerApp& App() { return *fApp; }
    ClinicStore& Store() { return fApp->Store(); }
    const std::filesystem::path& Dir() const { return fDir; }
    int Port() const { return fPort; }

    // GET of a raw target ("/cv?act=...").
    Reply Get(const std::string& aTarget) {
        httplib::Client cli("127.0.0.1", fPort);
        cli.set_read_timeout(30, 0);
        cli.set_tcp_nodelay(true);
        Reply r;
        auto res = cli.Get(aTarget.c_str());
        if (!res) return r;
        r.Status = res->status;
        r.Body = res->body;
        r.Xml = std::make_unique<TXmlObject>();
        r.Xml->LoadFromText(Cp1251ToUtf8(r.Body));
        return r;
    }
    // A command of the signed-in session; aParams already "&name=value...".
    Reply Cmd(const std::string& aAct, const std::string& aParams = {}) {
        return Get("/cv?act=" + aAct + "&PID=" + PID + aParams);
    }
    Reply SignIn(const std::string& aLogin, const std::string& aPassword) {
        return Get("/cv?act=g_auth&Login=" + Enc(aLogin) + "&pwd=" + Enc(Reversed(aPassword)));
    }
    // Signs in and keeps the PID; fails the test when refused.
    void SignInOk(const std::string& aLogin, const std::string& aPassword) {
        Reply r = SignIn(aLogin, aPassword);
        TxmlTEG* acc = r.Top("Account");
        ASSERT_NE(acc, nullptr) << r.Body;
        TxmlTEG* test = acc->SubTEGs().SearchByName("TestAuth");
        ASSERT_NE(test, nullptr) << r.Body;
        PID = test->ParamByName("PID");
        ASSERT_FALSE(PID.empty()) << r.Body;
    }

    TestClock Clock;
    std::string PID;

private:
    std::filesystem::path fDir;
    std::unique_ptr<ServerApp> fApp;
    int fPort = 0;
};

// A copy of one reply element's attributes, independent of the reply's life.
struct Item {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attrs;
    std::string ParamByNameEx(std::string_view aName, std::string_view aDefault) const {
        for (const auto& [n, v] : Attrs)
            if (n == aName) return v;
        return std::string(aDefault);
    }
    std::string ParamByName(std::string_view aName) const { return ParamByNameEx(aName, ""); }
    long long IntParamByName(std::string_view aName) const {
        std::string v = ParamByName(aName);
        return v.empty() ? 0 : std::stoll(v);
    }
};

// The children of a list element, by ID.
inline std::map<std::string, std::shared_ptr<Item>> ById(TxmlTEG* aList) {
    std::map<std::string, std::shared_ptr<Item>> m;
    if (!aList) return m;
    for (const auto& t : aList->SubTEGs()) {
        auto item = std::make_shared<Item>();
        item->Name = t->Name();
        for (int i = 0; i < t->Params().Count(); ++i)
            item->Attrs.emplace_back(t->Params().Items(i)->Name(), t->Params().Items(i)->Value());
        m[item->ParamByName("ID")] = item;
    }
    return m;
}

} // namespace corvena::devserver::testing
