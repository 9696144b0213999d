#pragma once

#include "platform/core/Component.h"
#include "platform/core/Crypto.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/net/HttpRequest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One large map file fetched over HTTP in ranges of ChunkBytes, each answer streamed straight into
// the partial file `Path` after the bytes already kept and judged once it ended: on the worker pool
// the store keeps what passed the checks and cuts off what did not, leaving exactly the kept bytes.
// So a broken or stalled transfer continues after them, every byte is written once, and the frame
// loop never waits on the disk. A file that the catalogue gave a SHA-256 for is hashed on the worker
// once complete.
//
// Threads: Download runs on the main thread; only the store runs on a worker, one at a time per file.
// Received, Total and Complete may be read at any time (progress displays); ETag and Error are read
// only while no store runs (HasPendingWrite false), as Download itself does.
//
// Always held by shared_ptr (Create): a running store keeps its file alive.
class ResumableMapFile : public std::enable_shared_from_this<ResumableMapFile> {
public:
    static constexpr std::int64_t ChunkBytes = 8388608; // 8 MiB per range request
    // A file fails after this many failed attempts in a row; a good range sets the count back.
    static constexpr int MaxFailedAttempts = 3;
    static constexpr std::string_view ResponseSuffix = ".response";

    static constexpr std::string_view SizeLimitText = "Map exceeds the size limit.";
    static constexpr std::string_view CancelledText = "Download cancelled.";
    static constexpr std::string_view InvalidUrlText = "Invalid map download URL.";
    static constexpr std::string_view RangeInvalidText = "The saved range is no longer valid; restarting this file.";
    static constexpr std::string_view EncodedText = "Encoded map responses cannot be resumed safely.";
    static constexpr std::string_view NoSizeText = "The server did not provide the map file size.";
    static constexpr std::string_view UnexpectedRangeText = "The server returned an unexpected map range.";
    static constexpr std::string_view ChangedText = "The map changed during a partial response.";
    static constexpr std::string_view LengthInconsistentText = "The map range length is inconsistent.";
    static constexpr std::string_view OversizeText = "Map response exceeds its declared size or the map size limit.";
    static constexpr std::string_view WriteFailedText = "Map cache write failed: ";
    static constexpr std::string_view IncompleteText = "Map download was incomplete.";
    static constexpr std::string_view ExceedsExpectedText = "Cached map data exceeds the expected size.";
    static constexpr std::string_view HashMismatchText = "The map file does not match the catalogue.";

    // The headers of one answer that the transfer judges; each string is absent when the header was.
    struct Response {
        std::int64_t Status = 0;
        std::optional<std::string> Range;    // "Content-Range"
        std::optional<std::string> ETag;     // "ETag"
        std::optional<std::string> Length;   // "Content-Length"
        std::optional<std::string> Encoding; // "Content-Encoding"
    };

    // What Download reports as it goes: the file's share done, 0 to 1.
    using ProgressCallback = std::function<void(float share)>;
    // Called with each request as it starts and with nullptr when it ends, so that the caller can
    // abort the one in flight.
    using ActiveRequestCallback = std::function<void(const std::shared_ptr<ob::HttpRequest>& request)>;

    // A file at `url` (absolute http or https) kept at `path`; `expectedSha256`, when given, is what
    // the completed file must hash to. Total starts -1, everything else empty.
    static std::shared_ptr<ResumableMapFile> Create(std::string url, std::filesystem::path path,
                                                    std::optional<ob::Crypto::Sha256Digest> expectedSha256 = {});

    // Frame-stepped: fetches the rest of the file. `owner` (may be null) owns the requests and a
    // disabled owner stops the download between ranges; `limit` is the largest size in bytes the
    // file may have; `timeoutSeconds` and `idleSeconds` go to each request; `retryDelaySeconds` is the
    // base of the real-time wait between failed attempts (the n-th failure waits n times it). On
    // return either Complete() holds and Error() is empty, or Error() says why not.
    ob::Routine Download(ob::Ref<ob::Component> owner, std::int64_t limit, ActiveRequestCallback activeRequest,
                         ProgressCallback progress, int timeoutSeconds, int idleSeconds, double retryDelaySeconds);

    // Deletes the partial file and forgets what was stored (ETag none, Received 0, Total -1, not
    // complete); a decision to fetch whole files stays. Not while a store runs.
    void Reset();

    // Checks one answer to a request for bytes offset..end against this file. Returns the failure
    // text, or none with `total` (the file's full size) and `expected` (the body's byte count).
    std::optional<std::string> Validate(const Response& response, std::int64_t offset, std::int64_t end,
                                        std::int64_t limit, std::int64_t bytes, std::int64_t& total,
                                        std::int64_t& expected) const;

    // "bytes first-last/total" (unit case ignored), plain decimal numbers, 0 <= first <= last < total.
    static bool TryContentRange(std::string_view value, std::int64_t& start, std::int64_t& end, std::int64_t& total);
    // The value when it is a strong validator (starts and ends with a double quote), else none.
    static std::optional<std::string> StrongETag(const std::optional<std::string>& value);
    // A plain decimal integer above 0: no sign, no spaces.
    static bool TryLength(std::string_view value, std::int64_t& length);

    // The store step (worker thread) for an answer written into Path after its first `kept` bytes.
    // An `accepted` answer stays: a whole one (`replace`) becomes the file by itself, a range stays
    // appended; then Received is the file's length and Complete whether it reached `total`. Throws
    // with the reason on failure (the file is then dropped), also when it ends up longer than
    // `total`. A completed file that does not hash to the expected digest is deleted and the store
    // throws HashMismatch. A refused answer is cut off: exactly the kept bytes stay (`total` and
    // `etag` unused), or, when that fails, none (and the store throws).
    void StoreResponse(std::int64_t kept, bool accepted, bool replace, std::int64_t total,
                       std::optional<std::string> etag);

    // A completed file's digest did not match the catalogue's.
    struct HashMismatch : std::runtime_error {
        HashMismatch() : std::runtime_error(std::string(HashMismatchText)) {}
    };

    const std::string& Url() const { return url; }
    const std::filesystem::path& Path() const { return path; }
    // Where a whole answer that arrived after kept bytes is copied out before it replaces the file.
    std::filesystem::path ResponsePath() const;
    // Bytes kept in Path.
    std::int64_t Received() const { return received.load(std::memory_order_acquire); }
    // The full size the server declared; -1 while unknown.
    std::int64_t Total() const { return total.load(std::memory_order_acquire); }
    bool Complete() const { return complete.load(std::memory_order_acquire); }
    // The strong validator of the kept bytes; empty when the server gave none. Not while a store runs.
    const std::optional<std::string>& ETag() const { return etag; }
    // The failure of the last Download; empty on success. Not while a store runs.
    const std::optional<std::string>& Error() const { return error; }
    // A store was started and has not finished.
    bool HasPendingWrite() const { return pendingWrite.IsValid() && !pendingWrite.IsDone(); }
    // Whole-file requests without a range are sent from now on (the server gave no strong validator).
    bool FullRequest() const { return fullRequest; }
    const std::optional<ob::Crypto::Sha256Digest>& ExpectedSha256() const { return expectedSha256; }

private:
    ResumableMapFile(std::string url, std::filesystem::path path, std::optional<ob::Crypto::Sha256Digest> digest);

    void Report(const ProgressCallback& progress) const;

    // Authored by the caller.
    std::string url;                                        // absolute http or https address
    std::filesystem::path path;                             // the partial, finally complete, file
    std::optional<ob::Crypto::Sha256Digest> expectedSha256; // what the complete file hashes to; none: unchecked

    // Running: written by the store on the worker, read by progress displays.
    std::atomic<std::int64_t> received{0}; // bytes in `path`
    std::atomic<std::int64_t> total{-1};   // full size as declared; -1 unknown
    std::atomic<bool> complete{false};     // received == total after the last store
    // Running: written by the store, read by Download only after the store ended.
    std::optional<std::string> etag;
    // Running: main thread only.
    std::optional<std::string> error;        // failure of the last Download
    ob::Task<void> pendingWrite;             // the store in progress, if any
    std::weak_ptr<ob::HttpRequest> inFlight; // the request writing into `path`, if any
    bool fullRequest = false;                // fetch the whole file without a range from now on
};
