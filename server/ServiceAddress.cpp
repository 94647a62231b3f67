/*
 * Turns the configured service address into a host and port, and reverses a password by code point
 * for the service's login parameter. The URL is checked from the outside in: first the scheme,
 * then the trailing slash and "/cv", then forbidden characters, and last the split into host and
 * port.
 */
#include "server/ServiceAddress.h"

#include <charconv>

#include "util/TextCodec.h"
#include "util/cvError.h"

namespace corvena {

TServiceAddress ParseServiceUrl(const std::string& aUrl) {
    const std::string prefix = "http://";
    auto bad = [&] { return EcvError("not a service address of the form http://host:port: \"" + aUrl + "\""); };
    if (aUrl.size() <= prefix.size() || AsciiLower(aUrl.substr(0, prefix.size())) != prefix) throw bad();
    std::string rest = aUrl.substr(prefix.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // The service announces itself with its command path ("http://host:port/cv");
    // a user pasting that address means the same service.
    const std::string commandPath = "/cv";
    if (rest.size() > commandPath.size() && rest.compare(rest.size() - commandPath.size(), commandPath.size(), commandPath) == 0)
        rest.resize(rest.size() - commandPath.size());
    if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string::npos) throw bad();
    for (unsigned char c : rest)
        if (c < 0x21 || c > 0x7E) throw bad();
    TServiceAddress a;
    auto colon = rest.rfind(':');
    // For a bracketed host the colon is searched after ']', so "[::1]:9000" gives host "[::1]" and
    // port 9000, while "[::1]" alone keeps the default port.
    if (rest.front() == '[') { // [IPv6]:port
        auto close = rest.find(']');
        if (close == std::string::npos) throw bad();
        colon = rest.find(':', close);
    }
    if (colon == std::string::npos) {
        a.Host = rest;
        return a;
    }
    a.Host = rest.substr(0, colon);
    std::string port = rest.substr(colon + 1);
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (a.Host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
        throw bad();
    a.Port = value;
    return a;
}

std::string ReversePassword(const std::string& aPassword) {
    std::u32string cps;
    std::u16string u16 = Utf8ToUtf16(aPassword);
    for (std::size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        // A high surrogate followed by a low one is joined into one code point, so a character
        // outside the basic plane stays whole when reversed. An unpaired surrogate is kept as it
        // is.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        cps.push_back(c);
    }
    std::string out;
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) AppendUtf8(out, *it);
    return out;
}

} // namespace corvena
