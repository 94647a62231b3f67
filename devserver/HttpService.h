#pragma once
#include <memory>
#include <string>

#include "devserver/CommandService.h"

namespace httplib {
class Server;
}

namespace corvena::devserver {

// The HTTP front: GET /cv?act=... goes to the command service, GET of the
// offered update path serves the update file; nothing else exists.
class HttpService {
public:
    explicit HttpService(CommandService& aCommands);
    ~HttpService();

    // Binds; aPort 0 picks a free port. Returns the bound port, or -1.
    int Bind(const std::string& aHost, int aPort);
    // Serves until Stop(); returns false when the loop failed.
    bool Run();
    void Stop();
    bool IsRunning() const;

private:
    CommandService& fCommands;
    std::unique_ptr<httplib::Server> fServer;
};

} // namespace corvena::devserver
