#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace corvena {

// How every HTTP client of the session is set up.
struct THttpClientSettings {
    std::string ProxyServer; // empty: direct connection
    int32_t ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool BasicAuthentication = false; // send proxy credentials without waiting for a challenge
    // The longest silence tolerated while reading a reply (the service's clients use 30 s).
    long ReadTimeoutMs = 30000;
    long ConnectTimeoutMs = 30000;
};

// One HTTP GET on its own worker thread, with its own libcurl handle (and
// file). A text transfer (empty ToFolder) keeps the body; a file transfer
// writes it to "<ToFolder>.part" and renames that over ToFolder only when
// the whole body arrived, so a broken download never leaves a truncated file.
// The worker always signals completion, failed or not, so a waiter never
// sits out its patience for a transfer that is already over.
class TDownLoader {
public:
    TDownLoader(std::string aURL, std::string aToFolder, THttpClientSettings aSettings);
    // Cancels a running transfer and waits for its thread.
    ~TDownLoader();
    TDownLoader(const TDownLoader&) = delete;
    TDownLoader& operator=(const TDownLoader&) = delete;

    void Start();
    // Asks the worker to stop; it does so within about a second.
    void Cancel();
    // Waits up to aMs for the transfer to finish; true when it has.
    bool WaitFinished(long aMs);
    bool Finished() const { return fFinished.load(); }

    int64_t WorkCount() const { return fWorkCount.load(); }
    int64_t WorkTotal() const { return fWorkTotal.load(); }

    // Valid once finished.
    bool Succeeded() const;
    // The body as text (text transfer) or the file path (file transfer).
    std::string Result() const;
    // libcurl's or the HTTP status's description of a failure.
    std::string Error() const;
    // The reply's HTTP status, 0 when none arrived.
    long HttpStatus() const;

    const std::string& URL() const { return fURL; }
    const std::string& ToFolder() const { return fToFolder; }

private:
    void Run();
    static size_t OnData(char* aData, size_t aSize, size_t aCount, void* aSelf);
    static int OnProgress(void* aSelf, long long aTotal, long long aNow, long long, long long);

    const std::string fURL;
    const std::string fToFolder;
    const THttpClientSettings fSettings;

    std::thread fThread;
    std::atomic<bool> fCancel{false};
    std::atomic<bool> fFinished{false};
    std::atomic<int64_t> fWorkCount{0};
    std::atomic<int64_t> fWorkTotal{0};

    mutable std::mutex fMutex; // guards the hand-over below
    std::condition_variable fDone;
    bool fSucceeded = false;
    std::string fResult;
    std::string fError;
    long fHttpStatus = 0;

    // Owned by the worker thread while it runs.
    std::string fBody;
    std::FILE* fFile = nullptr;
    bool fWriteFailed = false;
};

} // namespace corvena
