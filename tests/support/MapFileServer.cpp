/*
 * Registers one GET handler that serves a buffer or a file, with faults injected on demand. Each
 * request takes its Answer and a snapshot of the settings under the state's mutex, then decides
 * status and headers and streams the body without that lock. The setters therefore affect later
 * requests, not the settings of one already being answered. The handler shares ownership of the
 * state, so it stays usable after the MapFileServer is gone.
 */
#include "support/MapFileServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ob::test {

namespace {
constexpr std::size_t ChunkBytes = 64 * 1024;
}

// `mutex` guards all but the two atomics, which body callbacks use without it. The buffer is
// immutable and replaced whole, so a running answer keeps the old one. A non-empty `file` takes
// precedence over `bytes`.
struct MapFileServer::State {
    mutable std::mutex mutex;
    std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::string etag;
    bool honourRange = true;
    std::deque<Answer> script;
    std::optional<Answer> always;
    std::vector<Seen> seen;
    std::atomic<std::int64_t> bytesSent{0};
    std::atomic<bool> stopping{false};
};

MapFileServer::MapFileServer(LoopbackHttpServer& server, std::string path)
    : server(server), path(std::move(path)), state(std::make_shared<State>()) {
    std::shared_ptr<State> shared = state;
    // The parameter `path` has been moved from by now, hence the member.
    server.Get(this->path, [shared](const httplib::Request& request, httplib::Response& response) {
        Answer answer;
        std::shared_ptr<const std::string> bytes;
        std::filesystem::path file;
        std::uint64_t size = 0;
        std::string etag;
        bool honourRange = true;
        Seen seen;
        seen.range = request.get_header_value("Range");
        seen.ifRange = request.get_header_value("If-Range");
        {
            // Scripted answers are used up first, then `always`, then the default normal one.
            std::lock_guard lock(shared->mutex);
            if (!shared->script.empty()) {
                answer = shared->script.front();
                shared->script.pop_front();
            } else if (shared->always) {
                answer = *shared->always;
            }
            bytes = shared->bytes;
            file = shared->file;
            size = shared->size;
            etag = shared->etag;
            honourRange = shared->honourRange;
        }
        // Takes the mutex itself, so it must be called after the snapshot's lock is released.
        auto record = [&](int status) {
            seen.status = status;
            std::lock_guard lock(shared->mutex);
            shared->seen.push_back(seen);
        };
        if (answer.status != 0) {
            response.status = answer.status;
            response.set_content("not this time", "text/plain");
            record(answer.status);
            return;
        }
        if (!etag.empty()) {
            response.set_header("ETag", etag);
        }
        response.set_header("Accept-Ranges", "bytes");
        if (answer.gzip) {
            response.set_header("Content-Encoding", "gzip");
        }
        std::uint64_t first = 0;
        std::uint64_t last = size == 0 ? 0 : size - 1;
        bool satisfiable = true;
        // If-Range: the range only while the client's validator is the current strong one.
        const bool sameVersion = seen.ifRange.empty() || (!etag.empty() && seen.ifRange == etag && etag.front() == '"');
        // A weak ETag such as W/"v1" starts with W, not a quote, so a request with If-Range then
        // gets the whole resource with 200.
        const bool ranged = honourRange && sameVersion && !seen.range.empty() &&
                            LoopbackHttpServer::ParseRange(seen.range, size, satisfiable, first, last);
        if (ranged && !satisfiable) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            record(416);
            return;
        }
        if (ranged) {
            // With "bytes=100-199" and a shift of 10, the answer is 110 to 199, and Content-Range
            // says so. A shift past the end leaves the last byte.
            first = std::min<std::uint64_t>(first + static_cast<std::uint64_t>(answer.shift), last);
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                     std::to_string(size));
        } else {
            response.status = 200;
        }
        // Recorded before the body starts, so cut and stalled answers are listed too.
        record(response.status);
        std::uint64_t length = size == 0 ? 0 : last - first + 1;
        // Content-Range keeps the full range: for 1000 bytes asked, 500 are announced and sent.
        if (answer.shortLength) {
            length = std::max<std::uint64_t>(1, length / 2);
        }
        response.set_content_provider(
            length, "application/octet-stream",
            [shared, bytes, file, first, answer](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                const auto at = static_cast<std::int64_t>(offset);
                if (answer.cutAfter >= 0 && at >= answer.cutAfter) {
                    return false;
                }
                if (answer.stallAfter >= 0 && at >= answer.stallAfter) {
                    // Bounded, so that a forgotten connection cannot hold a server thread forever.
                    for (int i = 0; i < 3000 && sink.is_writable() && !shared->stopping; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return false;
                }
                // Chunks end exactly at a bound: with cutAfter 100000 the first sends 65536 bytes,
                // the second 34464, and the next call returns false. The checks above ensure that
                // `bound - at` is positive here.
                std::size_t count = std::min(left, ChunkBytes);
                for (const std::int64_t bound : {answer.cutAfter, answer.stallAfter}) {
                    if (bound >= 0) {
                        count = std::min<std::size_t>(count, static_cast<std::size_t>(bound - at));
                    }
                }
                std::string chunk(count, '\0');
                const std::uint64_t from = first + offset;
                if (file.empty()) {
                    chunk.assign(*bytes, from, count);
                } else {
                    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                    if (descriptor < 0) {
                        return false;
                    }
                    const ssize_t got = ::pread(descriptor, chunk.data(), count, static_cast<off_t>(from));
                    ::close(descriptor);
                    if (got <= 0) {
                        return false;
                    }
                    chunk.resize(static_cast<std::size_t>(got));
                }
                // Counted before the write, so bytes a client has received are already in the
                // total.
                shared->bytesSent += static_cast<std::int64_t>(chunk.size());
                return sink.write(chunk.data(), chunk.size());
            });
    });
}

// Ends stalls within about 10 ms but leaves the handler registered on the server.
MapFileServer::~MapFileServer() { state->stopping = true; }

std::string MapFileServer::Url() const { return server.Url(path); }

void MapFileServer::SetBytes(std::string bytes) {
    std::lock_guard lock(state->mutex);
    // The size is read before the next line moves the string away.
    state->size = bytes.size();
    state->bytes = std::make_shared<const std::string>(std::move(bytes));
    state->file.clear();
}

void MapFileServer::SetFile(const std::filesystem::path& file) {
    std::lock_guard lock(state->mutex);
    state->file = file;
    state->size = std::filesystem::file_size(file);
}

void MapFileServer::SetETag(std::string etag) {
    std::lock_guard lock(state->mutex);
    state->etag = std::move(etag);
}

void MapFileServer::SetHonourRange(bool honour) {
    std::lock_guard lock(state->mutex);
    state->honourRange = honour;
}

// Replaces scripted answers not yet used.
void MapFileServer::Script(std::vector<Answer> answers) {
    std::lock_guard lock(state->mutex);
    state->script.assign(answers.begin(), answers.end());
}

// Scripted answers still come first; passing a default Answer restores normal behaviour.
void MapFileServer::SetAlways(Answer answer) {
    std::lock_guard lock(state->mutex);
    state->always = answer;
}

std::int64_t MapFileServer::BytesSent() const { return state->bytesSent.load(); }

std::vector<MapFileServer::Seen> MapFileServer::Requests() const {
    std::lock_guard lock(state->mutex);
    return state->seen;
}

} // namespace ob::test
