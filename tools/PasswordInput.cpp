#include "tools/PasswordInput.h"

#include <cstdlib>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace corvena::tool {

namespace {

// Turns the terminal's echo off while it lives, and back on after.
class EchoOff {
public:
    explicit EchoOff(int aFd) : fFd(aFd) {
        if (::tcgetattr(fFd, &fSaved) != 0) return;
        termios quiet = fSaved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        fActive = ::tcsetattr(fFd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (fActive) ::tcsetattr(fFd, TCSAFLUSH, &fSaved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fFd;
    termios fSaved{};
    bool fActive = false;
};

} // namespace

std::optional<std::string> PasswordFromEnvironmentOrInput() {
    if (const char* env = std::getenv("CORVENA_PASSWORD"); env && *env) return std::string(env);
    std::string line;
    bool got = false;
    if (::isatty(STDIN_FILENO)) {
        std::cerr << "Password: " << std::flush;
        EchoOff quiet(STDIN_FILENO);
        got = static_cast<bool>(std::getline(std::cin, line));
        std::cerr << "\n";
    } else {
        got = static_cast<bool>(std::getline(std::cin, line));
    }
    // A line from a Windows editor ends with a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!got || line.empty()) return std::nullopt;
    return line;
}

} // namespace corvena::tool
