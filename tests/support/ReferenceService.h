#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvena::test {

// The reference service (corvena-server) as a child process on a free
// loopback port, with its database in aFolder. Stopped when destroyed.
class ReferenceService {
public:
    // aServerPath: the corvena-server program; aExtraArgs: e.g. "--demo".
    ReferenceService(std::string aServerPath, std::filesystem::path aFolder, std::vector<std::string> aExtraArgs);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // Starts it (on the same port again after a Stop); throws when it does
    // not report its address within 60 s.
    void Start();
    void Stop();
    // A restart forgets every session, as a real service restart does.
    void Restart() {
        Stop();
        Start();
    }

    int Port() const { return fPort; }
    // "http://127.0.0.1:<port>"
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPort); }

private:
    std::string fServerPath;
    std::filesystem::path fFolder;
    std::vector<std::string> fExtraArgs;
    pid_t fPid = -1;
    int fPort = 0;
    bool fSeeded = false;
};

} // namespace corvena::test
