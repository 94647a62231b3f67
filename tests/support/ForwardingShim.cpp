/*
 * Relays every GET to the service on fServicePort and sends its reply back. For "gq_download"
 * requests it also keeps per-record counts, the order records were first seen and the last good
 * bodies, all under fMutex, because handlers run on server threads while the test reads them.
 */
#include "tests/support/ForwardingShim.h"

#include <algorithm>

namespace corvena::test {

ForwardingShim::ForwardingShim(int aServicePort) : fServicePort(aServicePort) {
    fServer.Get(".*", [this](const httplib::Request& aReq, httplib::Response& aRes) { Forward(aReq, aRes); });
}

void ForwardingShim::SetDownloadRule(TDownloadRule aRule) {
    std::lock_guard lock(fMutex);
    fRule = std::move(aRule);
}

std::vector<std::string> ForwardingShim::DownloadedRecords() const {
    std::lock_guard lock(fMutex);
    return fOrder;
}

int ForwardingShim::DownloadRequests(const std::string& aRecID) const {
    std::lock_guard lock(fMutex);
    auto it = fRequests.find(aRecID);
    return it == fRequests.end() ? 0 : it->second;
}

std::string ForwardingShim::ServedBody(const std::string& aRecID) const {
    std::lock_guard lock(fMutex);
    auto it = fBodies.find(aRecID);
    return it == fBodies.end() ? std::string() : it->second;
}

void ForwardingShim::Forward(const httplib::Request& aReq, httplib::Response& aRes) {
    httplib::Client service("127.0.0.1", fServicePort);
    // The target goes on exactly as the client encoded it.
    service.set_url_encode(false);
    auto reply = service.Get(aReq.target);
    // If the service cannot be reached, the client gets a bare 502 and nothing is counted.
    if (!reply) {
        aRes.status = 502;
        return;
    }
    const bool download = aReq.get_param_value("act") == "gq_download";
    TDownloadFault fault = TDownloadFault::None;
    if (download) {
        const std::string rec = aReq.get_param_value("[RecID]");
        std::lock_guard lock(fMutex);
        int tries = ++fRequests[rec];
        if (tries == 1) fOrder.push_back(rec);
        // A record's index is its position in the first-seen order: with downloads of "A", "B",
        // then "A" again, the third request calls the rule with (0, 2).
        int index = static_cast<int>(std::find(fOrder.begin(), fOrder.end(), rec) - fOrder.begin());
        if (reply->status == 200) fBodies[rec] = reply->body;
        // The rule runs while fMutex is held, so it must not call the shim's own accessors, which
        // would lock the mutex again.
        if (fRule) fault = fRule(index, tries);
    }
    const std::string type = reply->get_header_value("Content-Type");
    switch (fault) {
    case TDownloadFault::None:
        aRes.status = reply->status;
        aRes.set_content(reply->body, type.c_str());
        break;
    case TDownloadFault::ServerError:
        aRes.status = 500;
        aRes.set_content("internal error", "text/plain");
        break;
    case TDownloadFault::EmptyBody:
        aRes.status = 200;
        aRes.set_content("", type.c_str());
        break;
    case TDownloadFault::NoBody:
    case TDownloadFault::CutShort: {
        // A provider that gives up makes the server close the connection
        // before the announced length has gone out.
        std::string head = fault == TDownloadFault::CutShort ? reply->body.substr(0, 7) : std::string();
        aRes.status = 200;
        // The length given here is announced in the headers; the provider returning false makes
        // httplib drop the connection before that many bytes go out.
        aRes.set_content_provider(reply->body.size(), type.c_str(),
                                  [head](size_t, size_t, httplib::DataSink& aSink) {
                                      if (!head.empty()) aSink.write(head.data(), head.size());
                                      return false;
                                  });
        break;
    }
    }
}

} // namespace corvena::test
