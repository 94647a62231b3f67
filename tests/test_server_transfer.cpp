// The HTTP transfer thread, URL encoding and version texts, against a small
// scripted server inside the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "server/HttpTransfer.h"
#include "server/UrlEncoding.h"
#include "server/cvcVersion.h"
#include "tests/support/FakeHttpServer.h"
#include "util/cvError.h"

using namespace corvena;
namespace fs = std::filesystem;

// Per the cases, letters, digits and - _ . ~ are kept, and every other byte becomes % plus two
// upper-case hex digits, one escape per UTF-8 byte. For example, & becomes %26, a blank becomes
// %20 and a literal % becomes %25, while the empty string stays empty.
TEST(PercentEncode, KeepsUnreservedAndEncodesTheRest) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abcXYZ019-_.~", "abcXYZ019-_.~"},
        {"a&b=c", "a%26b%3Dc"},
        {"x y#z?", "x%20y%23z%3F"},
        {"[RecID]", "%5BRecID%5D"},
        {"\xD0\x98\xD0\xB2", "%D0%98%D0%B2"}, // UTF-8 bytes of a Cyrillic name
        {"", ""},
        {"100%", "100%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

TEST(VersionText, ComparesPartByPart) {
    struct Case {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"1.2", "1.2.0.0", false},   {"1.2.0.0", "1.2", false}, {"1.2.0.1", "1.2", true},
        {"0.2.0.1245", "0.2.0.999", true}, {"1.0", "0.9.9.9", true}, {"", "0.0.0.0", false},
        {"0.0.0.1", "", true},       {"1.2.3.4.5", "0.0.0.0", false}, // five parts count as 0.0.0.0
        {"2.0", "10.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    // Kept in 16 bits.
    EXPECT_EQ(ParseVersion("65537.1")[0], 1);
    // For the 16-bit check above, 65537 kept in 16 bits is 65537 - 65536 = 1. A letter, or an
    // empty part between two dots, makes ParseVersion throw EcvError.
    EXPECT_THROW(ParseVersion("1.x"), EcvError);
    EXPECT_THROW(ParseVersion("1..2"), EcvError);
}

// The fixture gives each test its own scratch directory and a fake HTTP server. The directory name
// joins the process id and the test name, so separate tests and concurrent runs don't share files.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = fs::temp_directory_path() / ("corvena-transfer-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything left by an earlier run with the same pid and test name
        // before the directory is recreated.
        fs::remove_all(fDir);
        fs::create_directories(fDir);
    }
    void TearDown() override { fs::remove_all(fDir); }

    // Runs one transfer to the end (hang guard: 20 s).
    static void RunToEnd(TDownLoader& d) {
        d.Start();
        // A fatal ASSERT here returns only from this helper, and the calling test then goes on to
        // its own checks.
        ASSERT_TRUE(d.WaitFinished(20000));
    }

    // Short timeouts keep the failing cases quick. The silent handler below waits up to 100 × 50
    // ms = 5 s, well past the 1000 ms read timeout.
    THttpClientSettings Quick() const {
        THttpClientSettings s;
        s.ReadTimeoutMs = 1000;
        s.ConnectTimeoutMs = 2000;
        return s;
    }

    fs::path fDir;
    // Routes are registered with Get before Start, and each test starts the server once.
    corvena::test::FakeHttpServer fServer;
};

TEST_F(TransferTest, TextTransferReturnsTheBody) {
    fServer.Get("/cv", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<Auth info=\"\" act=\"" + req.get_param_value("act") + "\"/>", "text/xml");
    });
    fServer.Start();
    // An empty target path selects a text transfer whose Result is the response body. The handler
    // echoes the act query parameter, so the body proves that the query reached the server.
    TDownLoader d(fServer.Url() + "/cv?act=gq_x", {}, Quick());
    RunToEnd(d);
    EXPECT_TRUE(d.Succeeded());
    EXPECT_EQ(d.Result(), "<Auth info=\"\" act=\"gq_x\"/>");
}

TEST_F(TransferTest, FailuresFinishAtOnceWithoutResult) {
    fServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    fServer.Start();
    // The three failure kinds are an HTTP 404, a refused connection on port 1 and a file: URL.
    // Each must finish with an empty Result and a non-empty Error.
    const std::string urls[] = {fServer.Url() + "/missing", "http://127.0.0.1:1/cv?act=x", "file:///etc/passwd"};
    for (const auto& url : urls) {
        TDownLoader d(url, {}, Quick());
        RunToEnd(d);
        EXPECT_FALSE(d.Succeeded()) << url;
        EXPECT_EQ(d.Result(), "") << url;
        EXPECT_FALSE(d.Error().empty()) << url;
    }
}

TEST_F(TransferTest, FileTransferRenamesOnlyACompleteBody) {
    fServer.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    fServer.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/octet-stream");
    });
    // Promises more than it sends, then closes: a truncated body.
    fServer.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        // This provider announces 10000 bytes, writes 100, and on its next call (offset 100)
        // returns false. That ends the response short of its announced length.
        res.set_content_provider(10000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     std::string chunk(100, 'y');
                                     sink.write(chunk.data(), chunk.size());
                                     return true;
                                 });
    });
    fServer.Start();

    // Directories a and b don't exist yet, so the transfer has to create them. With a target path,
    // Result is that path rather than the body.
    fs::path good = fDir / "a" / "b" / "00000001.cvd";
    TDownLoader d1(fServer.Url() + "/file", good.string(), Quick());
    RunToEnd(d1);
    EXPECT_TRUE(d1.Succeeded());
    EXPECT_EQ(d1.Result(), good.string());
    EXPECT_EQ(fs::file_size(good), 5000u);

    // An empty body and a truncated one both count as failures. Neither the target nor its .part
    // file may remain afterwards.
    for (const char* path : {"/empty", "/broken"}) {
        fs::path target = fDir / (std::string(path + 1) + ".cvd");
        TDownLoader d(fServer.Url() + path, target.string(), Quick());
        RunToEnd(d);
        EXPECT_FALSE(d.Succeeded()) << path;
        EXPECT_FALSE(fs::exists(target)) << path;
        EXPECT_FALSE(fs::exists(target.string() + ".part")) << path;
    }
}

TEST_F(TransferTest, SilenceLongerThanTheReadTimeoutFails) {
    // Shared with the handler, whose thread outlives the abandoned request.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // release is captured by value. The handler waits in 50 ms steps for up to 5 s unless release
    // is set, so setting it after the transfer lets the server thread finish early.
    fServer.Get("/silent", [release](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 100 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("late", "text/plain");
    });
    fServer.Start();
    // With ReadTimeoutMs at 1000, the transfer must give up long before the handler answers.
    TDownLoader d(fServer.Url() + "/silent", {}, Quick());
    RunToEnd(d);
    *release = true;
    EXPECT_FALSE(d.Succeeded());
}

TEST_F(TransferTest, CancelStopsATransferThatKeepsSending) {
    fServer.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // The provider writes one byte every 20 ms and never ends, so only Cancel can finish this
        // transfer.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.write("z", 1);
        });
    });
    fServer.Start();
    fs::path target = fDir / "endless.cvd";
    TDownLoader d(fServer.Url() + "/endless", target.string(), Quick());
    d.Start();
    while (d.WorkCount() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // WorkCount reaching 5 shows the transfer is under way before it is cancelled. The partially
    // written target must be gone afterwards.
    d.Cancel();
    ASSERT_TRUE(d.WaitFinished(20000));
    EXPECT_FALSE(d.Succeeded());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(TransferTest, ProxySettingsRouteTheRequestWithBasicCredentials) {
    // The fake plays the proxy: a proxied request carries the absolute URL.
    std::string seenTarget, seenAuth;
    // The pattern .* matches every path, so the handler runs whatever the request target is. Its
    // values are written on the server thread and read only after WaitFinished.
    fServer.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        seenTarget = req.target;
        seenAuth = req.get_header_value("Proxy-Authorization");
        res.set_content("<via proxy/>", "text/xml");
    });
    fServer.Start();
    THttpClientSettings s = Quick();
    s.ProxyServer = "127.0.0.1";
    s.ProxyPort = fServer.Port();
    s.ProxyUsername = "proxyuser";
    s.ProxyPassword = "proxypass";
    s.BasicAuthentication = true;
    // The named host is never contacted: the settings send the request to the fake as proxy. The
    // Basic credentials go in Proxy-Authorization because BasicAuthentication is set.
    TDownLoader d("http://corvena.invalid:8080/cv?act=gq_client", {}, s);
    RunToEnd(d);
    EXPECT_TRUE(d.Succeeded()) << d.Error();
    EXPECT_EQ(seenTarget, "http://corvena.invalid:8080/cv?act=gq_client");
    EXPECT_EQ(seenAuth, "Basic cHJveHl1c2VyOnByb3h5cGFzcw==");  // base64 of proxyuser:proxypass
}
