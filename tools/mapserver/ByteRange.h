#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace ob::mapserver {

// What a request's "Range" header asks of a representation of a known size. Only one byte range is
// honoured: a list of ranges, another unit or a malformed value gets the whole representation, which
// a server may always send instead of a part.
struct ByteRange {
    enum class Kind {
        Whole,         // no usable single range: answer 200 with everything
        Partial,       // answer 206 with bytes first..last
        Unsatisfiable, // a well-formed range that no byte of the representation falls in: answer 416
    };

    Kind kind = Kind::Whole;
    std::uint64_t first = 0; // first byte to send, inclusive; Partial only
    std::uint64_t last = 0;  // last byte to send, inclusive, below the size; Partial only

    // Resolves a "Range" header value ("bytes=a-b", "bytes=a-", "bytes=-n") against `size` bytes.
    static ByteRange Parse(std::string_view header, std::uint64_t size);

    std::uint64_t Length() const { return kind == Kind::Partial ? last - first + 1 : 0; }
};

// Whether a request's "If-Range" value still names the representation, so that its Range may be
// honoured: a strong entity tag equal to `etag`, or an HTTP date equal to `lastModified` when that
// date is a strong validator (the file is at least StrongDateAgeSeconds older than `now`). Weak tags
// never match.
inline constexpr std::time_t StrongDateAgeSeconds = 60;
bool IfRangeHolds(std::string_view ifRange, std::string_view etag, std::time_t lastModified, std::time_t now);

// `time` as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::time_t time);

} // namespace ob::mapserver
