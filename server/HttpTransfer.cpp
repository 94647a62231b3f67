/*
 * Downloads one URL with libcurl on a worker thread, into memory or into a file. Start runs Run on
 * that thread, and Cancel sets a flag that the data and progress callbacks check to abort the
 * transfer. Run publishes status, error and result under fMutex and sets fFinished before
 * notifying, and WaitFinished waits on that. A file download goes to a ".part" file beside the
 * target and is renamed onto it only when complete.
 */
#include "server/HttpTransfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace corvena {

namespace {

// libcurl wants its global set-up done once, before the first handle.
void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
    // The handle is made as the object is built and is null when libcurl cannot make one, which
    // Run checks.
    CURL* h = curl_easy_init();
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
    }
};

} // namespace

TDownLoader::TDownLoader(std::string aURL, std::string aToFolder, THttpClientSettings aSettings)
    : fURL(std::move(aURL)), fToFolder(std::move(aToFolder)), fSettings(std::move(aSettings)) {}

TDownLoader::~TDownLoader() {
    // Cancel comes first so a running transfer stops at its next callback; the join then ensures
    // the thread no longer uses this object.
    Cancel();
    if (fThread.joinable()) fThread.join();
}

void TDownLoader::Start() {
    EnsureCurlInitialised();
    // The thread captures this, so the object must outlive it, which the destructor's join
    // ensures.
    fThread = std::thread([this] { Run(); });
}

void TDownLoader::Cancel() { fCancel = true; }

bool TDownLoader::WaitFinished(long aMs) {
    std::unique_lock lock(fMutex);
    // The predicate covers spurious wake-ups and a finish that happened before the wait; false
    // means the timeout passed first.
    return fDone.wait_for(lock, std::chrono::milliseconds(aMs), [this] { return fFinished.load(); });
}

bool TDownLoader::Succeeded() const {
    std::lock_guard lock(fMutex);
    return fSucceeded;
}

std::string TDownLoader::Result() const {
    std::lock_guard lock(fMutex);
    return fResult;
}

long TDownLoader::HttpStatus() const {
    std::lock_guard lock(fMutex);
    return fHttpStatus;
}

std::string TDownLoader::Error() const {
    std::lock_guard lock(fMutex);
    return fError;
}

size_t TDownLoader::OnData(char* aData, size_t aSize, size_t aCount, void* aSelf) {
    auto* self = static_cast<TDownLoader*>(aSelf);
    size_t n = aSize * aCount;
    // Returning fewer bytes than given makes libcurl stop with a write error; cancellation and a
    // failed fwrite both end the transfer this way.
    if (self->fCancel) return 0;
    if (self->fFile) {
        if (std::fwrite(aData, 1, n, self->fFile) != n) {
            self->fWriteFailed = true;
            return 0;
        }
    } else {
        self->fBody.append(aData, n);
    }
    return n;
}

int TDownLoader::OnProgress(void* aSelf, long long aTotal, long long aNow, long long, long long) {
    auto* self = static_cast<TDownLoader*>(aSelf);
    self->fWorkTotal = aTotal;
    self->fWorkCount = aNow;
    // A non-zero return from the progress callback makes libcurl abort the transfer.
    return self->fCancel ? 1 : 0;
}

void TDownLoader::Run() {
    bool ok = false;
    long status = 0;
    std::string error;
    namespace fs = std::filesystem;
    const bool toFile = !fToFolder.empty();
    const fs::path target(fToFolder);
    const fs::path part = toFile ? fs::path(fToFolder + ".part") : fs::path();
    try {
        if (toFile) {
            std::error_code ec;
            // Failures to create parent folders are ignored here; fopen then reports the problem.
            if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
            fFile = std::fopen(part.c_str(), "wb");
            if (!fFile) throw std::runtime_error("cannot create " + part.string());
        }
        CurlHandle curl;
        if (!curl.h) throw std::runtime_error("cannot create an HTTP client");
        CURL* h = curl.h;
        char curlError[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curlError);
        curl_easy_setopt(h, CURLOPT_URL, fURL.c_str());
        // NOSIGNAL keeps libcurl from using signals for timeouts, which a worker thread needs.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so a 3xx answer ends as an HTTP status error.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, fSettings.ConnectTimeoutMs);
        // The read timeout: give up after this long without a single byte.
        long silence = std::max(1L, (fSettings.ReadTimeoutMs + 999) / 1000);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, silence);
        // An empty proxy disables the environment's proxy: the configuration alone decides.
        curl_easy_setopt(h, CURLOPT_PROXY, fSettings.ProxyServer.c_str());
        if (!fSettings.ProxyServer.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(fSettings.ProxyPort));
            if (!fSettings.ProxyUsername.empty()) {
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, fSettings.ProxyUsername.c_str());
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, fSettings.ProxyPassword.c_str());
                // Basic only: credentials go with the first request; otherwise wait for the proxy's challenge.
                curl_easy_setopt(h, CURLOPT_PROXYAUTH, fSettings.BasicAuthentication ? CURLAUTH_BASIC : CURLAUTH_ANY);
            }
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownLoader::OnData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TDownLoader::OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);

        CURLcode rc = curl_easy_perform(h);
        // The status is read even after a failure; it stays 0 when no response arrived.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK) {
            error = curlError[0] ? curlError : curl_easy_strerror(rc);
        } else if (status < 200 || status > 299) {
            error = "HTTP status " + std::to_string(status);
        } else if (fWriteFailed) {
            error = "cannot write " + part.string();
        } else {
            ok = true;
        }
    } catch (const std::exception& e) {
        error = e.what();
        ok = false;
    }

    if (toFile) {
        bool complete = false;
        if (fFile) {
            // Only a complete, non-empty body replaces the target; it is flushed to disk first.
            long size = std::ftell(fFile);
            // ftell gives the bytes written, so an empty body never counts as complete.
            complete = ok && size > 0 && std::fflush(fFile) == 0 && ::fsync(fileno(fFile)) == 0;
            std::fclose(fFile);
            fFile = nullptr;
            // "empty body" is reported only when no other error is already set.
            if (ok && size <= 0 && error.empty()) error = "empty body";
        }
        std::error_code ec;
        if (complete) {
            fs::rename(part, target, ec);
            if (ec) {
                complete = false;
                error = "cannot rename to " + target.string() + ": " + ec.message();
            }
        }
        // An incomplete download or a failed rename removes the part file and leaves the target as
        // it was.
        if (!complete) fs::remove(part, ec);
        ok = complete;
    }

    {
        std::lock_guard lock(fMutex);
        fSucceeded = ok;
        fError = error;
        fHttpStatus = status;
        // A file download's result is the target path even on failure; an in-memory body is moved
        // out only on success.
        fResult = toFile ? fToFolder : (ok ? std::move(fBody) : std::string());
        fFinished = true;
    }
    // Waiters are notified after the lock is released, with every outcome field already set.
    fDone.notify_all();
}

} // namespace corvena
