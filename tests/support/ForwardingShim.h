#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakeHttpServer.h"

namespace corvena::test {

// How the shim mistreats one recording download.
enum class TDownloadFault {
    None,        // passed through unchanged
    ServerError, // HTTP 500 with a short text body
    EmptyBody,   // 200 with no body at all
    NoBody,      // headers announce the whole length, then the connection closes
    CutShort,    // the announced length, a few bytes of it, then the connection closes
};

// A loopback HTTP server that passes every request on to a running service
// and its reply back, except that it can break "gq_download" replies to
// order. It counts the download requests of each record.
class ForwardingShim {
public:
    // aRecord: 0 for the first record whose download the shim saw, 1 for the
    // next, ...; aTry: 1 for that record's first request, 2 for its retry, ...
    using TDownloadRule = std::function<TDownloadFault(int aRecord, int aTry)>;

    explicit ForwardingShim(int aServicePort);
    void Start() { fServer.Start(); }
    std::string Url() const { return fServer.Url(); }

    void SetDownloadRule(TDownloadRule aRule);
    // Record IDs ("[RecID]") in the order their first download was asked for.
    std::vector<std::string> DownloadedRecords() const;
    int DownloadRequests(const std::string& aRecID) const;
    // The last whole body the service served for that record.
    std::string ServedBody(const std::string& aRecID) const;

private:
    void Forward(const httplib::Request& aReq, httplib::Response& aRes);

    const int fServicePort;
    mutable std::mutex fMutex; // the handlers run on the server's threads
    TDownloadRule fRule;
    std::vector<std::string> fOrder;
    std::map<std::string, int> fRequests;
    std::map<std::string, std::string> fBodies;
    FakeHttpServer fServer; // last: stopped before the state above goes
};

} // namespace corvena::test
