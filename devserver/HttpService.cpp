#include "devserver/HttpService.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>

namespace corvena::devserver {

namespace {
// Replies are written in the client's code page.
constexpr const char* kXmlType = "text/xml; charset=windows-1251";
constexpr std::size_t kChunk = 64 * 1024;

// Routes are regular expressions; the update path must match only itself.
std::string RegexLiteral(const std::string& aText) {
    std::string out;
    for (char c : aText) {
        if (std::string_view("\\^$.|?*+()[]{}-").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

void StreamFile(httplib::Response& res, const std::filesystem::path& aPath, const char* aType) {
    std::error_code ec;
    auto size = std::filesystem::file_size(aPath, ec);
    auto in = std::make_shared<std::ifstream>(aPath, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(size), aType,
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min(length, kChunk));
                                 in->clear();
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 std::streamsize got = in->gcount();
                                 if (got <= 0) return false;
                                 return sink.write(buf.data(), static_cast<std::size_t>(got));
                             });
}
} // namespace

HttpService::HttpService(CommandService& aCommands) : fCommands(aCommands), fServer(std::make_unique<httplib::Server>()) {
    auto& svr = *fServer;
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(30, 0);
    svr.set_keep_alive_max_count(100);
    // Headers and body leave in separate writes; without this each reply
    // waits for the peer's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    // A keep-alive connection holds a worker while it lasts; enough workers
    // that sixteen busy clients never wait behind each other.
    svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Requests carry no body.
    svr.set_payload_max_length(4096);

    svr.Get("/cv", [this](const httplib::Request& req, httplib::Response& res) {
        CommandReply reply = fCommands.Handle(req.target);
        res.status = reply.HttpStatus;
        if (!reply.File.empty()) StreamFile(res, reply.File, "application/octet-stream");
        else if (!reply.Body.empty()) res.set_content(reply.Body, kXmlType);
    });

    const ServiceConfig& cfg = fCommands.Config();
    if (!cfg.UpdateFile.empty() && !cfg.Offer.UpdatePath.empty()) {
        // One fixed path, matched exactly: the request never names a file.
        std::filesystem::path file = cfg.UpdateFile;
        svr.Get(RegexLiteral(cfg.Offer.UpdatePath),
                [file](const httplib::Request&, httplib::Response& res) {
                    StreamFile(res, file, "application/octet-stream");
                });
    }

    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvena-server: request failed: %s\n", e.what());
        } catch (...) {
        }
        res.status = 500;
        res.body.clear();
    });
}

HttpService::~HttpService() { Stop(); }

int HttpService::Bind(const std::string& aHost, int aPort) {
    if (aPort == 0) return fServer->bind_to_any_port(aHost);
    return fServer->bind_to_port(aHost, aPort) ? aPort : -1;
}

bool HttpService::Run() { return fServer->listen_after_bind(); }
void HttpService::Stop() {
    if (fServer) fServer->stop();
}
bool HttpService::IsRunning() const { return fServer->is_running(); }

} // namespace corvena::devserver
