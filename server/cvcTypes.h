#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "config/ConnectionSettings.h"

namespace corvena {

// Outcome of a sign-in or an update check; the values are shown to and
// returned by the client manager as bytes.
enum TServerResult : uint8_t {
    srOk = 0,
    srNoConnect = 1,
    srWrongPass = 2,
    srAccessDenied = 3,
    srConnectError = 4,
    srAvailableNewVersion = 5,
    srNeedToUpdate = 6,
};

// The proxy profile (TConnectionSettings) lives with the configuration store.

// Called by the session while a transfer runs, about every aSlice. It may
// sleep or pump GUI events for up to aSlice; returning false abandons the
// transfer. An empty policy blocks until the transfer finishes or the slice ends.
using TWaitPolicy = std::function<bool(std::chrono::milliseconds aSlice)>;

// Transfer progress, reported on the waiting thread: bytes so far and the
// expected total (0 when the server did not say).
using TProgressEvent = std::function<void(int64_t aPosition, int64_t aTotal)>;

} // namespace corvena
