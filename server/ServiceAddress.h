#pragma once
#include <cstdint>
#include <string>

namespace corvena {

// Where the service answers: "http://host:port" as kept in the
// configuration's "ServiceUrl".
struct TServiceAddress {
    std::string Host;
    int32_t Port = 8080; // the service's command port
};

// Parses "http://host[:port][/cv][/]"; throws EcvError on anything else (another
// scheme, user info, a path, a port outside 1..65535).
TServiceAddress ParseServiceUrl(const std::string& aUrl);

// The password as the service's "pwd" parameter carries it: its characters
// (code points, not bytes) in reverse order.
std::string ReversePassword(const std::string& aPassword);

} // namespace corvena
