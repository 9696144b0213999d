#pragma once

#include "platform/core/BuildInfo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob::mapserver {

// The server listens on this address only: it is a development tool, never a public server.
constexpr std::string_view LoopbackAddress = "127.0.0.1";
// Paths the game asks for below its server root (no leading "/").
constexpr std::string_view ProbePath = "generate_204";
constexpr std::string_view VersionListPath = "OblimarVersions.json";
constexpr std::string_view CataloguePath = "mapsbackend/mapsStr.json";
constexpr std::string_view DownloadCounterPath = "mapsbackend/MapsManager.php";

struct MapServerOptions {
    std::filesystem::path root;                      // the folder served; must exist
    int port = 0;                                    // 0 to take any free port (see MapServer::Port)
    bool logRequests = false;                        // one Info log line per request
    std::string version = std::string(BuildInfo::Version()); // the version a generated version list names
};

// One request as the server saw it, for tests and the scenario that check what a client asked for.
struct RequestRecord {
    std::string method;          // "GET", "HEAD", "POST", ...
    std::string path;            // decoded, without the leading "/" and the query
    std::string range;           // the "Range" header as sent; empty when there was none
    std::string ifRange;         // the "If-Range" header as sent; empty when there was none
    int status = 0;              // status answered; 0 while the handler still runs
    std::uint64_t bodyBytes = 0; // body bytes handed to the connection so far
    bool cut = false;            // a cut control closed the connection mid-body
    bool stalled = false;        // a stall control held the body
};

// A static file server for a folder of built maps, with what the game's map list needs beside the
// files: a 204 probe, a counted download POST, and a version list and catalogue made up from the
// folder when it holds none. GET and HEAD serve regular files below the root with strong entity tags
// that survive restarts, one byte range per request (206), "If-Range", 416 for a range past the end,
// and never a compressed body, so that byte offsets are the file's own. (A "Range" value that the
// HTTP library itself cannot parse, such as "bytes=5-3", is answered 416 by the library before this
// server sees it.) Start, Stop and Restart belong to one thread at a time; the controls and queries
// may be called from any thread and take effect for requests that start after the call.
class MapServer {
public:
    explicit MapServer(MapServerOptions options);
    // Stops the server.
    ~MapServer();
    MapServer(const MapServer&) = delete;
    MapServer& operator=(const MapServer&) = delete;

    // Opens the root and starts listening; returns an empty text, or why it could not.
    [[nodiscard]] std::string Start();
    // Stops listening, closes every connection (stalled and half-sent ones too) and waits for them;
    // an idle kept-alive connection holds it up to a second (the keep-alive time-out).
    void Stop();
    // Stop, then Start on the same port, as a server that went away and came back.
    [[nodiscard]] std::string Restart();
    bool IsRunning() const;

    // The port listened on (also after Stop, for Restart); the options' port until the first Start.
    int Port() const;
    // "http://127.0.0.1:<port>/", the address to give the game as its server root.
    std::string BaseUrl() const;
    // BaseUrl() followed by `path` (a leading "/" is dropped).
    std::string Url(std::string_view path) const;

    // The next GET answer for `path` sends its headers and `afterBytes` bytes of its body, then the
    // connection is closed. Calls queue up: each GET takes the oldest control of its path.
    void CutNextAnswer(std::string_view path, std::uint64_t afterBytes);
    // The next GET answer for `path` sends its headers and `afterBytes` bytes of its body, then holds
    // the connection open without sending until ReleaseStalls, Stop, the client leaving, or
    // StallLimitSeconds; then it closes the connection.
    void StallNextAnswer(std::string_view path, std::uint64_t afterBytes);
    // Closes every connection held by a stall now.
    void ReleaseStalls();
    // Longest a stall holds a connection, so that a test that forgets one cannot hang the server.
    static constexpr double StallLimitSeconds = 60.0;

    // POSTs to DownloadCounterPath, and the "map" field of the latest (at most MaxRecordedRequests)
    // in arrival order; the catalogue made up by the server counts them as the maps' "Downloads".
    int PostCount() const;
    std::vector<std::string> PostedMaps() const;
    // The latest requests, oldest first (at most MaxRecordedRequests), and how many of them were for
    // `path` (a leading "/" is dropped).
    std::vector<RequestRecord> Requests() const;
    int RequestCount(std::string_view path) const;
    static constexpr std::size_t MaxRecordedRequests = 10000;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace ob::mapserver
