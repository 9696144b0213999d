/*
 * Serves a folder of maps over HTTP on the loopback address, and can cut or stall chosen answers
 * so that interrupted downloads can be tried out. Start binds the port and runs the library's
 * accept loop on its own thread; requests then reach Dispatch on server threads, which records
 * them and passes them to HandleGet or HandlePost. Files and made-up documents both end in
 * ServeBody, whose callback sends the body after the handler has returned. One mutex guards the
 * state shared with the public methods, and Stop must raise `stopping` before it waits for the
 * threads.
 */
#include "mapserver/MapServer.h"

#include "mapserver/ByteRange.h"
#include "mapserver/GeneratedDocuments.h"
#include "mapserver/ServerRoot.h"
#include "platform/core/Log.h"

#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace ob::mapserver {
namespace {

// Size of the writes in which a body is handed to the connection.
constexpr std::uint64_t SendChunkBytes = 256 * 1024;
// Largest POST body read; the download counter's form is a few bytes.
constexpr std::size_t MaxPostBytes = 64 * 1024;
// An idle kept-alive connection holds a server thread, and Stop waits for those threads: short, so
// that a stop is prompt, long enough that a client downloading range after range keeps its connection.
constexpr time_t KeepAliveSeconds = 1;
// Reasonable upper bound on how long Start waits for the listening thread to come up.
constexpr auto StartWait = std::chrono::seconds(5);

// Extensions are matched in lower case only. The last dot is sought in the whole path, so
// "v1.2/scene" yields "2/scene" as its extension and falls through to the generic type.
std::string_view ContentTypeOf(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (extension == "json") {
        return "application/json";
    }
    if (extension == "png") {
        return "image/png";
    }
    if (extension == "jpg" || extension == "jpeg") {
        return "image/jpeg";
    }
    if (extension == "txt") {
        return "text/plain";
    }
    return "application/octet-stream";
}

// Recorded paths and the keys of `controls` both use this form, so "/a.json" and "a.json" name the
// same thing to callers. One slash is removed, not a run of them.
std::string StripSlash(std::string_view path) { return std::string(path.starts_with('/') ? path.substr(1) : path); }

// FNV-1a, 64 bits: a made-up document's entity tag must change with its content and stay the same
// for the same content in another run.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast a byte above 0x7f could be sign-extended and flip the upper bits,
        // giving another hash where char is signed. The XOR comes before the multiplication, as
        // FNV-1a requires.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// A one-time disturbance of one answer, queued by path and used up by TakeControl.
struct AnswerControl {
    bool stall = false;           // hold the connection instead of closing it at the limit
    std::uint64_t afterBytes = 0; // body bytes sent before the control acts
};

// The shared, growing view of one request: the handler thread writes it while tests read it.
struct LoggedRequest {
    // The four strings are filled in before the record is shared and never change afterwards, so
    // they need no lock. The fields below change while the answer is sent, without the mutex, and
    // are atomic for that reason.
    std::string method;
    std::string path;
    std::string range;
    std::string ifRange;
    std::atomic<int> status{0};
    std::atomic<std::uint64_t> bodyBytes{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> stalled{false};
};

// Reads up to `length` bytes at `offset` of a body into `buffer`; the count read, 0 or less on failure.
using BodyReader = std::function<std::int64_t(std::uint64_t offset, char* buffer, std::uint64_t length)>;

} // namespace

// Start and Stop change `server`, `root` and `thread` without a lock, so calls to them must not
// overlap. The handlers run on server threads at the same time as the public getters.
class MapServer::Impl {
public:
    // The parameter has been moved from by the time the port is read, hence this->options. It also
    // depends on `options` being declared before `port`, since members are initialised in that
    // order.
    explicit Impl(MapServerOptions options) : options(std::move(options)), port(this->options.port) {}

    std::string Start();
    void Stop();

    void Dispatch(const httplib::Request& request, httplib::Response& response);
    void HandleGet(const httplib::Request& request, httplib::Response& response, const std::string& path,
                   const std::shared_ptr<LoggedRequest>& logged);
    void HandlePost(const httplib::Request& request, httplib::Response& response, const std::string& path);
    void ServeBody(const httplib::Request& request, httplib::Response& response, const std::string& path,
                   const std::shared_ptr<LoggedRequest>& logged, std::uint64_t size, const std::string& etag,
                   std::optional<std::time_t> lastModified, std::string_view contentType, BodyReader reader);
    std::optional<AnswerControl> TakeControl(const std::string& path);
    // Holds a stalled answer until it is released; called on a server thread.
    void HoldStall(httplib::DataSink& sink);

    MapServerOptions options;
    // Opened by the first Start that succeeds in doing so and kept over a restart.
    std::unique_ptr<ServerRoot> root;
    // Null while stopped; both Start and Stop decide by it whether there is anything to do.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // 0 asks for any free port. Once bound it holds the real one, so a restart comes back on the
    // same port and URLs handed out earlier stay valid.
    std::atomic<int> port{0};
    std::atomic<bool> running{false};

    mutable std::mutex mutex; // guards everything below
    std::condition_variable stallWake;
    // Ends stalls and makes body callbacks give up; set by Stop and cleared by the next Start.
    bool stopping = false;
    std::uint64_t stallRelease = 0; // raised by ReleaseStalls; a stall ends when it changes
    // Answers to a path take controls from the front, so several queued for one path act on
    // successive answers.
    std::map<std::string, std::deque<AnswerControl>, std::less<>> controls;
    std::map<std::string, int, std::less<>> downloads; // POSTed counts by map id
    // Counts posts without a map name too, and is not capped like the list below.
    int postCount = 0;
    std::deque<std::string> postedMaps; // the latest MaxRecordedRequests
    // Shared ownership lets a body that is still being sent go on updating its record after it has
    // dropped off this list.
    std::deque<std::shared_ptr<LoggedRequest>> requests;
};

std::string MapServer::Impl::Start() {
    if (server) {
        return "the map server is already running";
    }
    if (!root) {
        std::string error;
        root = ServerRoot::Open(options.root, error);
        if (!root) {
            return error;
        }
    }
    {
        std::lock_guard lock(mutex);
        // Has to be cleared before the server listens, or the body callbacks of a restarted server
        // would refuse to send.
        stopping = false;
    }
    // Stays local until the port is bound: a failed bind returns with `server` still null, so
    // Start can be called again.
    auto made = std::make_unique<httplib::Server>();
    made->set_keep_alive_max_count(1000);
    made->set_keep_alive_timeout(KeepAliveSeconds);
    made->set_payload_max_length(MaxPostBytes);
    // Headers and body leave in separate writes; with Nagle's algorithm each small answer would wait
    // for the client's delayed acknowledgement.
    made->set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, with which a second server on a taken port starts
    // without complaint and the kernel deals requests between the two roots. Address reuse alone
    // still lets a restart bind while the old connections linger.
    made->set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    // The library routes HEAD through the Get handler. The methods that are refused are registered
    // as well, so that Dispatch records them and answers 405 with an Allow header.
    made->Get(".*", dispatch);
    made->Post(".*", dispatch);
    made->Put(".*", dispatch);
    made->Delete(".*", dispatch);
    made->Patch(".*", dispatch);
    made->Options(".*", dispatch);
    const std::string host(LoopbackAddress);
    if (port.load() == 0) {
        // Binding happens on the caller's thread, which is what lets a failure come back as
        // Start's return value.
        const int bound = made->bind_to_any_port(host);
        if (bound <= 0) {
            return "cannot listen on " + host;
        }
        port = bound;
    } else if (!made->bind_to_port(host, port.load())) {
        return "cannot listen on " + host + ":" + std::to_string(port.load()) + " (in use?)";
    }
    server = std::move(made);
    // The thread holds a bare pointer to the server; that holds good because Stop joins the thread
    // before it destroys the server.
    thread = std::thread([listening = server.get()] { listening->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + StartWait;
    // Waits for the accept loop to come up, so that a Stop straight after Start finds a running
    // server to stop.
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = true;
    return {};
}

void MapServer::Impl::Stop() {
    if (!server) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        // Must come before the wait below. A stalled answer occupies a server thread, and join
        // would otherwise last until the stall hit its own time limit.
        stopping = true;
    }
    stallWake.notify_all();
    server->stop();
    if (thread.joinable()) {
        thread.join();
    }
    // Destroyed only after the join, when the accept loop no longer uses it. Recorded requests,
    // download counts and queued controls are left in place and survive a restart.
    server.reset();
    running = false;
}

void MapServer::Impl::Dispatch(const httplib::Request& request, httplib::Response& response) {
    // The library would slice the body by the Range header after us and compress it for a client that
    // accepts gzip; this server does ranges itself and never compresses, since a resumed download
    // counts the file's own bytes. The request is the library's own non-const object.
    auto& owned = const_cast<httplib::Request&>(request);
    // This drops the parsed ranges alone; the Range header stays, and ServeBody reads it from
    // there.
    owned.ranges.clear();
    owned.headers.erase("Accept-Encoding"); // the header map compares names ignoring case

    auto logged = std::make_shared<LoggedRequest>();
    logged->method = request.method;
    logged->path = StripSlash(request.path);
    logged->range = request.get_header_value("Range");
    logged->ifRange = request.get_header_value("If-Range");
    {
        std::lock_guard lock(mutex);
        // Recorded before it is handled, so a request whose answer is stalled can already be seen,
        // with status 0 until the handler has chosen one.
        requests.push_back(logged);
        while (requests.size() > MaxRecordedRequests) {
            requests.pop_front();
        }
    }
    // A request target need not be a path: "OPTIONS *" arrives here as "*".
    if (!request.path.starts_with('/')) {
        response.status = 400;
    } else if (request.method == "GET" || request.method == "HEAD") {
        HandleGet(request, response, logged->path, logged);
    } else if (request.method == "POST") {
        HandlePost(request, response, logged->path);
    } else {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD, POST");
    }
    // Set when the handler returns, which is before the body goes out; bodyBytes, cut and stalled
    // follow later from the callback.
    logged->status = response.status;
    if (options.logRequests) {
        Log::Info("MapServer", "{} /{}{}{} -> {}", request.method, logged->path,
                  logged->range.empty() ? "" : " Range: ", logged->range, response.status);
    }
}

void MapServer::Impl::HandleGet(const httplib::Request& request, httplib::Response& response, const std::string& path,
                                const std::shared_ptr<LoggedRequest>& logged) {
    // Answered before the root is consulted, so a file of this name would not be served.
    if (path == ProbePath) {
        response.status = 204;
        return;
    }
    RootFile file;
    switch (root->OpenFile(path, file)) {
    case ServerRoot::Outcome::Opened: {
        // The reader takes its own copy, since it runs after this method has returned and `file`
        // has gone.
        const auto descriptor = file.descriptor;
        ServeBody(request, response, path, logged, file.size, file.etag, file.lastModified, ContentTypeOf(path),
                  [descriptor](std::uint64_t offset, char* buffer, std::uint64_t length) -> std::int64_t {
                      // pread is given the offset outright and does not move a shared file
                      // position, so a range can start anywhere without a seek.
                      return ::pread(*descriptor, buffer, length, static_cast<off_t>(offset));
                  });
        return;
    }
    case ServerRoot::Outcome::Invalid:
        response.status = 400;
        return;
    case ServerRoot::Outcome::Forbidden:
        response.status = 403;
        return;
    case ServerRoot::Outcome::NotFound:
        break;
    }
    std::string generated;
    if (path == VersionListPath) {
        generated = GeneratedVersionList(options.version);
    } else if (path == CataloguePath) {
        std::map<std::string, int, std::less<>> counts;
        {
            std::lock_guard lock(mutex);
            // Copied so that the mutex is not held while GeneratedCatalogue walks the disk, which
            // would block other requests and the getters.
            counts = downloads;
        }
        generated = GeneratedCatalogue(
            *root, "http://" + std::string(LoopbackAddress) + ":" + std::to_string(port.load()) + "/", counts);
    } else {
        response.status = 404;
        return;
    }
    // Shared with the reader because the text must live until the last chunk is sent.
    auto body = std::make_shared<const std::string>(std::move(generated));
    // The quotes are part of the tag: IfRangeHolds treats a value as an entity tag only when it
    // starts with one.
    const std::string etag = "\"g" + std::to_string(Fnv1a(*body)) + "\"";
    ServeBody(request, response, path, logged, body->size(), etag, std::nullopt, "application/json",
              [body](std::uint64_t offset, char* buffer, std::uint64_t length) -> std::int64_t {
                  // copy() would silently shorten a read past the end. ServeBody asks for bytes
                  // inside the body only, so the full length can be reported.
                  body->copy(buffer, length, offset);
                  return static_cast<std::int64_t>(length);
              });
}

void MapServer::Impl::HandlePost(const httplib::Request& request, httplib::Response& response,
                                 const std::string& path) {
    if (path != DownloadCounterPath) {
        response.status = 404;
        return;
    }
    std::string map;
    // The field may come as a form parameter or as a part of a multipart body; if neither is there
    // the name stays empty.
    if (request.has_param("map")) {
        map = request.get_param_value("map");
    } else if (request.has_file("map")) {
        map = request.get_file_value("map").content;
    }
    {
        std::lock_guard lock(mutex);
        ++postCount;
        postedMaps.push_back(map);
        if (postedMaps.size() > MaxRecordedRequests) {
            postedMaps.pop_front();
        }
        // A post without a name still counts as a post and is recorded, but adds to no map's
        // downloads.
        if (!map.empty()) {
            ++downloads[map];
        }
    }
    response.status = 200;
    response.set_content("OK", "text/plain");
}

// Takes and removes the oldest control for the path, so that the one after it applies to the next
// answer. The lookup uses find and so adds no entry for paths nobody has disturbed.
std::optional<AnswerControl> MapServer::Impl::TakeControl(const std::string& path) {
    std::lock_guard lock(mutex);
    const auto found = controls.find(path);
    if (found == controls.end() || found->second.empty()) {
        return std::nullopt;
    }
    AnswerControl control = found->second.front();
    found->second.pop_front();
    return control;
}

void MapServer::Impl::HoldStall(httplib::DataSink& sink) {
    std::unique_lock lock(mutex);
    // A counter rather than a flag, so nothing has to be reset: if it is 3 when the stall begins,
    // ReleaseStalls makes it 4 and the wait ends, while a stall begun afterwards remembers 4 and
    // holds until the next release.
    const std::uint64_t release = stallRelease;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(StallLimitSeconds);
    while (!stopping && stallRelease == release && std::chrono::steady_clock::now() < deadline) {
        // The wait is short because a client that hangs up does not signal the condition; the
        // connection is looked at again after each wake-up. The mutex is free while waiting.
        stallWake.wait_for(lock, std::chrono::milliseconds(50));
        if (!sink.is_writable()) {
            return;
        }
    }
}

void MapServer::Impl::ServeBody(const httplib::Request& request, httplib::Response& response, const std::string& path,
                                const std::shared_ptr<LoggedRequest>& logged, std::uint64_t size,
                                const std::string& etag, std::optional<std::time_t> lastModified,
                                std::string_view contentType, BodyReader reader) {
    // Set ahead of the range checks so that a 416 answer carries these headers too.
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("ETag", etag);
    if (lastModified) {
        response.set_header("Last-Modified", HttpDate(*lastModified));
    }
    ByteRange range;
    if (request.has_header("Range")) {
        // For a size of 1000, "bytes=900-" gives first 900 and last 999, so Length() is 100. A
        // header that is not usable gives the whole body.
        range = ByteRange::Parse(request.get_header_value("Range"), size);
        if (request.has_header("If-Range") &&
            !IfRangeHolds(request.get_header_value("If-Range"), etag, lastModified.value_or(0), std::time(nullptr))) {
            // The client's partial copy is of another version: it gets the whole current one.
            range = ByteRange{};
        }
    }
    // Returns before TakeControl, so an answer without a body leaves a queued control for the next
    // one.
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    response.status = 200;
    if (range.kind == ByteRange::Kind::Partial) {
        response.status = 206;
        first = range.first;
        length = range.Length();
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                 "/" + std::to_string(size));
    }
    const std::string type(contentType);
    // HEAD sends no body that could be cut, so it must not use up a control meant for the download
    // after it.
    const std::optional<AnswerControl> control =
        request.method == "GET" ? TakeControl(path) : std::optional<AnswerControl>();
    // There is nothing for the callback to send. A control taken for such an answer is spent
    // without effect.
    if (length == 0) {
        response.set_content("", type);
        return;
    }
    struct Sending {
        BodyReader reader;
        std::vector<char> buffer;
    };
    // Shared because the callback outlives this call and may be copied; the copies then use one
    // buffer, which is kept from chunk to chunk.
    auto sending = std::make_shared<Sending>(Sending{std::move(reader), {}});
    // The full length is announced up front. When the callback returns false early, the connection
    // ends short of it, which is how the client notices an interrupted download.
    response.set_content_provider(
        static_cast<std::size_t>(length), type,
        [this, sending, logged, first, control](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
            {
                std::lock_guard lock(mutex);
                // Checked again for each chunk, so that a long download does not hold up Stop.
                if (stopping) {
                    return false;
                }
            }
            std::uint64_t allowed = left;
            if (control) {
                // The offset counts bytes of this answer, not of the file. With afterBytes 0 the
                // control acts before the first body byte; with a value at or beyond the length it
                // never acts.
                if (offset >= control->afterBytes) {
                    if (control->stall) {
                        logged->stalled = true;
                        // A stall only delays the end: once released, timed out or abandoned by
                        // the client, the answer breaks off as a cut one does and never resumes.
                        HoldStall(sink);
                    } else {
                        logged->cut = true;
                    }
                    return false;
                }
                // Makes the last chunk end exactly at the limit. With afterBytes 300000 and full
                // reads, a large body goes out as 262144 bytes, then 37856, and the next call
                // finds the offset at the limit.
                allowed = std::min<std::uint64_t>(allowed, control->afterBytes - offset);
            }
            const std::uint64_t chunk = std::min(allowed, SendChunkBytes);
            sending->buffer.resize(static_cast<std::size_t>(chunk));
            const std::int64_t got = sending->reader(first + offset, sending->buffer.data(), chunk);
            // A short read is fine: what was read is sent, and the next call continues from there.
            // Zero means the data ended before the announced length, for instance because the file
            // shrank.
            if (got <= 0 || !sink.write(sending->buffer.data(), static_cast<std::size_t>(got))) {
                return false;
            }
            // Added after the write succeeds; it tells what was handed to the connection, not what
            // the client has received.
            logged->bodyBytes += static_cast<std::uint64_t>(got);
            return true;
        });
}

MapServer::MapServer(MapServerOptions options) : impl(std::make_unique<Impl>(std::move(options))) {}

// The handlers and body callbacks use Impl through a bare pointer, so the server threads must have
// ended before it is freed.
MapServer::~MapServer() { impl->Stop(); }

std::string MapServer::Start() { return impl->Start(); }

void MapServer::Stop() { impl->Stop(); }

// An empty result means success, as with Start. The old server has to give up the port first,
// since the new one binds the same number.
std::string MapServer::Restart() {
    impl->Stop();
    return impl->Start();
}

bool MapServer::IsRunning() const { return impl->running.load(); }

// Until a Start has bound a port this is the configured number, possibly 0, so URLs built from it
// are usable only afterwards.
int MapServer::Port() const { return impl->port.load(); }

std::string MapServer::BaseUrl() const {
    return "http://" + std::string(LoopbackAddress) + ":" + std::to_string(Port()) + "/";
}

std::string MapServer::Url(std::string_view path) const { return BaseUrl() + StripSlash(path); }

void MapServer::CutNextAnswer(std::string_view path, std::uint64_t afterBytes) {
    std::lock_guard lock(impl->mutex);
    impl->controls[StripSlash(path)].push_back(AnswerControl{false, afterBytes});
}

void MapServer::StallNextAnswer(std::string_view path, std::uint64_t afterBytes) {
    std::lock_guard lock(impl->mutex);
    impl->controls[StripSlash(path)].push_back(AnswerControl{true, afterBytes});
}

void MapServer::ReleaseStalls() {
    {
        std::lock_guard lock(impl->mutex);
        // Changed under the mutex, so that a stall cannot check the old value and then miss the
        // wake-up.
        ++impl->stallRelease;
    }
    impl->stallWake.notify_all();
}

int MapServer::PostCount() const {
    std::lock_guard lock(impl->mutex);
    return impl->postCount;
}

std::vector<std::string> MapServer::PostedMaps() const {
    std::lock_guard lock(impl->mutex);
    return {impl->postedMaps.begin(), impl->postedMaps.end()};
}

// A snapshot: the atomic fields are read one by one, so an answer still being sent may show a byte
// count from a moment before its flags.
std::vector<RequestRecord> MapServer::Requests() const {
    std::lock_guard lock(impl->mutex);
    std::vector<RequestRecord> records;
    records.reserve(impl->requests.size());
    for (const auto& logged : impl->requests) {
        records.push_back(RequestRecord{logged->method, logged->path, logged->range, logged->ifRange,
                                        logged->status.load(), logged->bodyBytes.load(), logged->cut.load(),
                                        logged->stalled.load()});
    }
    return records;
}

// Counts among the recorded requests only; once MaxRecordedRequests is passed, the oldest no
// longer contribute.
int MapServer::RequestCount(std::string_view path) const {
    const std::string wanted = StripSlash(path);
    std::lock_guard lock(impl->mutex);
    int count = 0;
    for (const auto& logged : impl->requests) {
        count += logged->path == wanted ? 1 : 0;
    }
    return count;
}

} // namespace ob::mapserver
