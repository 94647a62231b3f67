#pragma once
#include <httplib.h>

#include <string>
#include <thread>

namespace corvena::test {

// A scripted HTTP server on a free loopback port, for tests that need odd
// replies. Register handlers, Start, and it stops when destroyed.
class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    void Get(const std::string& aPattern, httplib::Server::Handler aHandler) {
        fServer.Get(aPattern, std::move(aHandler));
    }
    void Start();
    int Port() const { return fPort; }
    std::string Host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>"
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPort); }
    httplib::Server& Raw() { return fServer; }

private:
    httplib::Server fServer;
    std::thread fThread;
    int fPort = 0;
};

} // namespace corvena::test
