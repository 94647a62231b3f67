#pragma once
#include <cstdint>
#include <string>

namespace corvena {

// The connection (proxy) profile as the rest of the client sees it.
struct TConnectionSettings {
    bool Authentication = false; // the proxy needs basic authentication
    int32_t Port = 0;            // proxy port
    std::string Server;          // proxy host; empty: no proxy configured
    std::string Username;
    std::string Password;        // plain in memory, scrambled in the file
    bool Direct = true;          // no proxy
};

} // namespace corvena
