#pragma once

#include "platform/net/HttpRequest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ob {

// Runs HTTP requests on libcurl's multi interface, driven from the main thread: Poll() once per
// frame does the non-blocking work, and every callback (stream sinks included) runs inside it.
// TLS certificates and host names are verified, only http and https are spoken, redirects are
// followed by us so that each target is checked, bodies are never decoded (byte-exact ranges),
// and the User-Agent is "Oblimar". Not thread-safe: use it from the main thread only.
class HttpClient {
public:
    // Seconds on an arbitrary, monotonic scale.
    using Clock = std::function<double()>;

    HttpClient();
    // Aborts every request still running; they stay queryable.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client the engine polls each frame.
    static HttpClient& Instance();
    // Replaces the process-wide client with a fresh one, aborting the old one's requests.
    static void Reset();

    // Starts `request` (Pending only). Bad input (malformed URL, unsupported scheme, invalid
    // header or range, a file sink that cannot be opened) fails it at once with CouldNotStart and
    // returns false; so does a request that was already started.
    bool Start(const std::shared_ptr<HttpRequest>& request);

    // Advances every transfer without blocking, for at most about the poll budget, and publishes
    // progress, completions and failures.
    void Poll();

    // Blocks up to `maxSeconds` until a socket of a running transfer is ready (or a transfer
    // timer is due); returns at once when nothing runs. For tools and tests.
    void WaitForActivity(double maxSeconds);

    // Polls until `request` is done or `timeoutSeconds` of real time pass; true when done. For
    // tests and tools: the game polls once per frame instead.
    bool Wait(const std::shared_ptr<HttpRequest>& request, double timeoutSeconds);

    // Requests started and not yet finished.
    int ActiveCount() const { return static_cast<int>(active.size()); }

    // The time that stamps HttpRequest::LastActivityTime (a steady clock unless replaced).
    double Now() const;
    // Replaces the activity clock (tests); nullptr restores the steady clock.
    void SetClock(Clock clock);

    // Trusts only the certificates in this PEM file instead of the system's CA bundle, for
    // requests started from now on; empty restores the system bundle.
    void SetCaBundleFile(std::filesystem::path path);

    // Time one Poll() may spend reading while data keeps arriving (default 4 ms). curl reads once
    // per socket per pass, so a single pass per frame would cap a download at one buffer a frame.
    void SetPollBudgetSeconds(double seconds) { pollBudgetSeconds = seconds; }

private:
    friend class HttpRequest;

    struct Entry {
        HttpRequest* request;
        std::weak_ptr<HttpRequest> owner;
    };

    void Detach(HttpRequest* request);
    void OnAborted(HttpRequest* request);
    bool Fail(HttpRequest& request, HttpError error, std::string message);
    bool OpenFileSink(HttpRequest& request);
    bool ConfigureHop(HttpRequest& request);
    bool AddToMulti(HttpRequest& request);
    void OnTransferDone(HttpRequest& request, int curlCode);
    void FollowRedirect(HttpRequest& request);
    void CloseFile(HttpRequest& request);

    static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* user);
    static void OnHeadersComplete(HttpRequest& request);
    static bool DeliverBody(HttpRequest& request, const char* data, std::size_t size);
    // Records the first failure found inside a curl callback; the transfer ends with it.
    static void SetPending(HttpRequest& request, HttpError error, std::string message);

    void ReadCompletions();
    void SweepAfterPerform();

    void* multi = nullptr;
    std::vector<Entry> active;
    std::vector<std::shared_ptr<HttpRequest>> polling; // kept alive while curl may call back into them
    std::vector<HttpRequest*> waitingForMulti;         // started from inside a callback
    bool inPerform = false;
    Clock clock;
    std::filesystem::path caBundleFile;
    double pollBudgetSeconds = 0.004;
};

} // namespace ob
