#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvena::devserver {

struct ServerOptions {
    std::filesystem::path Db;
    std::string Listen = "127.0.0.1"; // loopback unless told otherwise
    int Port = 8080;                  // the client's command port; 0 picks a free one
    std::filesystem::path Recordings; // default: beside the database
    bool Demo = false;
    std::vector<std::filesystem::path> ImportWfdb;
    std::string UpdateVersion, UpdateMinVersion;
    std::filesystem::path UpdateFile;
    bool ConfirmRecorders = false;     // confirm pending recorders at start
    bool AutoConfirmRecorders = false; // register new recorders confirmed
    int SessionIdleSeconds = 1800;
    bool NoServe = false;
    bool Help = false;
};

class OptionError : public std::runtime_error {
public:
    explicit OptionError(const std::string& aWhat) : std::runtime_error(aWhat) {}
};

ServerOptions ParseServerOptions(const std::vector<std::string>& aArgs);
std::string ServerUsage();

// "X.Y.Z.W", four decimal numbers of 0 to 65535.
bool IsVersionText(const std::string& aText);

} // namespace corvena::devserver
