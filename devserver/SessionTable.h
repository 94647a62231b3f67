#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvena::devserver {

struct SessionInfo {
    int64_t AccountId = 0;
    int64_t ClinicId = 0;
};

// Signed-in sessions by PID, in memory: a restart signs everyone out, which
// the client handles by signing in again when told its PID is wrong.
class SessionTable {
public:
    using Clock = std::chrono::steady_clock;

    explicit SessionTable(std::chrono::seconds aIdleLimit, std::size_t aMaxSessions = 10000);

    // A new session with a random 128-bit PID.
    std::string Open(const SessionInfo& aInfo);
    // The session of a PID that is known and not idle past the limit; using
    // it restarts its idle time. An expired session is forgotten.
    std::optional<SessionInfo> Touch(const std::string& aPID);
    std::size_t Count() const;

    // Tests move time forward instead of sleeping.
    void SetClockForTesting(std::function<Clock::time_point()> aNow);

private:
    struct Entry {
        SessionInfo Info;
        Clock::time_point LastUsed;
    };
    void DropExpiredLocked(Clock::time_point aNow);

    std::chrono::seconds fIdleLimit;
    std::size_t fMaxSessions;
    std::function<Clock::time_point()> fNow;
    mutable std::mutex fMutex;
    std::unordered_map<std::string, Entry> fSessions;
};

} // namespace corvena::devserver
