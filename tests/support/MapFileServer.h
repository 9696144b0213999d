#pragma once

#include "support/LoopbackHttpServer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ob::test {

// A map file on the loopback server that behaves like a real file host (single ranges, strong or
// weak ETag, If-Range) and, on request, like a bad one: the next answers can be cut, stalled, turned
// into an error status, compressed, shifted or given a wrong length. The bytes come from a buffer or
// from a file on disk (read as sent, for files too large to hold). Thread-safe: the server's threads
// answer while the test changes what is served.
class MapFileServer {
public:
    // How one answer departs from the normal one.
    struct Answer {
        int status = 0;               // answer with this status and a short text body instead
        std::int64_t cutAfter = -1;   // close the connection after this many body bytes
        std::int64_t stallAfter = -1; // send this many body bytes, then nothing until the client leaves
        bool gzip = false;            // claim "Content-Encoding: gzip"
        std::int64_t shift = 0;       // start the range this many bytes later than asked
        bool shortLength = false;     // announce and send half the range's length
    };

    // What one request asked for.
    struct Seen {
        std::string range;   // "Range", empty when absent
        std::string ifRange; // "If-Range", empty when absent
        int status = 0;      // the status answered
    };

    MapFileServer(LoopbackHttpServer& server, std::string path);
    // Wakes stalled answers.
    ~MapFileServer();
    MapFileServer(const MapFileServer&) = delete;
    MapFileServer& operator=(const MapFileServer&) = delete;

    std::string Url() const;
    void SetBytes(std::string bytes);
    void SetFile(const std::filesystem::path& file);
    // `etag` as sent, quotes included ("\"v1\"", "W/\"v1\""); empty sends none.
    void SetETag(std::string etag);
    // A server that ignores Range answers every request whole with 200.
    void SetHonourRange(bool honour);
    // The next answers, in order; later ones are normal.
    void Script(std::vector<Answer> answers);
    // Every answer from now on.
    void SetAlways(Answer answer);
    std::vector<Seen> Requests() const;
    // Body bytes sent over all answers.
    std::int64_t BytesSent() const;

    struct State;

private:
    LoopbackHttpServer& server;
    std::string path;
    std::shared_ptr<State> state;
};

} // namespace ob::test
