/*
 * Keeps sessions in a map guarded by one mutex, with idle time read from a swappable clock; Open
 * evicts when the map is full and Touch expires on use.
 */
#include "devserver/SessionTable.h"

#include "devserver/Secrets.h"

namespace corvena::devserver {

SessionTable::SessionTable(std::chrono::seconds aIdleLimit, std::size_t aMaxSessions)
    : fIdleLimit(aIdleLimit), fMaxSessions(aMaxSessions), fNow([] { return Clock::now(); }) {}

void SessionTable::SetClockForTesting(std::function<Clock::time_point()> aNow) {
    std::lock_guard lock(fMutex);
    fNow = std::move(aNow);
}

// Idle exactly as long as the limit still counts as alive; only longer is dropped.
void SessionTable::DropExpiredLocked(Clock::time_point aNow) {
    for (auto it = fSessions.begin(); it != fSessions.end();)
        it = aNow - it->second.LastUsed > fIdleLimit ? fSessions.erase(it) : std::next(it);
}

std::string SessionTable::Open(const SessionInfo& aInfo) {
    // Made before taking the lock, so random generation never holds other requests up.
    std::string pid = RandomHex(16);
    std::lock_guard lock(fMutex);
    auto now = fNow();
    // Expired entries are swept only when the table is full; otherwise they stay until touched.
    if (fSessions.size() >= fMaxSessions) {
        DropExpiredLocked(now);
        // Still full: the least recently used session makes room.
        if (fSessions.size() >= fMaxSessions) {
            // A linear scan for the oldest LastUsed, paid only when a full table has nothing
            // expired.
            auto oldest = fSessions.begin();
            for (auto it = fSessions.begin(); it != fSessions.end(); ++it)
                if (it->second.LastUsed < oldest->second.LastUsed) oldest = it;
            fSessions.erase(oldest);
        }
    }
    fSessions[pid] = Entry{aInfo, now};
    return pid;
}

std::optional<SessionInfo> SessionTable::Touch(const std::string& aPID) {
    std::lock_guard lock(fMutex);
    auto it = fSessions.find(aPID);
    if (it == fSessions.end()) return std::nullopt;
    auto now = fNow();
    if (now - it->second.LastUsed > fIdleLimit) {
        fSessions.erase(it);
        return std::nullopt;
    }
    it->second.LastUsed = now;
    return it->second.Info;
}

std::size_t SessionTable::Count() const {
    std::lock_guard lock(fMutex);
    return fSessions.size();
}

} // namespace corvena::devserver
