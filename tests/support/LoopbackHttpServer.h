#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ob::test {

// A cpp-httplib server on 127.0.0.1, on a free port, answering from a background thread until it
// is destroyed. Handlers are registered by exact path, at any time, and run on the server's
// threads: guard what they share with the test. The server does no range handling of its own
// (handlers see the Range header and decide); ServeRanged and its helpers do it for them.
class LoopbackHttpServer {
public:
    using Handler = std::function<void(const httplib::Request& request, httplib::Response& response)>;
    // Writes `length` bytes of the resource starting at `offset` into `sink`; false cuts the
    // connection.
    using RangeReader = std::function<bool(std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink)>;

    struct Options {
        // Serve https with a freshly made self-signed certificate for 127.0.0.1 and localhost
        // (see CertificatePem).
        bool tls = false;
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(Options options);
    // Wakes stalled handlers, stops the server and joins its thread.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port; }
    // "http://127.0.0.1:<port>" (https with tls) followed by `path`.
    std::string Url(std::string_view path = "") const;
    // The server certificate in PEM, to be trusted by a client under test; empty without tls.
    const std::string& CertificatePem() const { return certificatePem; }

    // Answers GET and HEAD (cpp-httplib drops the body for HEAD) on `path`.
    void Get(const std::string& path, Handler handler);
    void Post(const std::string& path, Handler handler);

    // Serves a resource of `size` bytes with single byte-range support: 200 for the whole,
    // 206 with Content-Range for "bytes=a-b", "bytes=a-" and "bytes=-n", 416 with
    // "Content-Range: bytes */size" when unsatisfiable. Other or multiple ranges get the whole.
    void ServeRanged(const std::string& path, std::uint64_t size, RangeReader reader,
                     std::string contentType = "application/octet-stream");
    // ServeRanged over a byte buffer.
    void ServeBytes(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream");
    // ServeRanged over a file, read from disk chunk by chunk as it is sent (never whole in memory).
    void ServeFile(const std::string& path, const std::filesystem::path& file);
    // Sends the headers and `firstBytes`, then keeps the connection open without sending more
    // until the client goes away or the server stops. With `announcedLength` >= 0 the response
    // carries that Content-Length, else it is chunked.
    void ServeStall(const std::string& path, std::string firstBytes = {}, std::int64_t announcedLength = -1);
    // Answers with `status` and "Location: <location>" (absolute or relative, as given).
    void ServeRedirect(const std::string& path, std::string location, int status = 302);

    // How many requests arrived for `path` so far.
    int RequestCount(const std::string& path) const;

    // Parses a Range header value against a resource of `size` bytes. Returns false when
    // there is no usable single range (serve the whole); otherwise sets `satisfiable` and, when
    // it is, the inclusive bounds.
    static bool ParseRange(std::string_view value, std::uint64_t size, bool& satisfiable, std::uint64_t& first,
                           std::uint64_t& last);

private:
    void Dispatch(const std::map<std::string, Handler>& table, const httplib::Request& request,
                  httplib::Response& response);
    // Waits up to `seconds` or until the server stops; true when it stops.
    bool WaitForStop(double seconds);

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    std::string certificatePem;

    mutable std::mutex mutex;
    std::map<std::string, Handler> getHandlers;
    std::map<std::string, Handler> postHandlers;
    std::map<std::string, int> requestCounts;

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    std::atomic<bool> stopping{false};
};

} // namespace ob::test
