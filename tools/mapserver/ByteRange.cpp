#include "mapserver/ByteRange.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace ob::mapserver {
namespace {

constexpr std::string_view Unit = "bytes";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class Number { Missing, Bad, Fits, TooLarge };

// Reads a run of decimal digits; a value past 64 bits is told apart from a malformed one, since
// a range can name a byte far beyond any file and still be well formed.
Number ReadNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return Number::Missing;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return Number::Bad;
        }
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return Number::TooLarge;
    }
    return ec == std::errc() && end == text.data() + text.size() ? Number::Fits : Number::Bad;
}

} // namespace

ByteRange ByteRange::Parse(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    const auto equals = header.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoringCase(Trim(header.substr(0, equals)), Unit)) {
        return whole;
    }
    const std::string_view range = Trim(header.substr(equals + 1));
    if (range.find(',') != std::string_view::npos) {
        return whole;
    }
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    const Number fromRead = ReadNumber(Trim(range.substr(0, dash)), from);
    const Number toRead = ReadNumber(Trim(range.substr(dash + 1)), to);
    ByteRange unsatisfiable;
    unsatisfiable.kind = Kind::Unsatisfiable;
    if (fromRead == Number::Bad || toRead == Number::Bad) {
        return whole;
    }
    if (fromRead == Number::Missing) {
        // A suffix: the last `to` bytes.
        if (toRead == Number::Missing) {
            return whole;
        }
        if ((toRead == Number::Fits && to == 0) || size == 0) {
            return unsatisfiable;
        }
        ByteRange suffix;
        suffix.kind = Kind::Partial;
        suffix.first = toRead == Number::TooLarge || to >= size ? 0 : size - to;
        suffix.last = size - 1;
        return suffix;
    }
    if (toRead == Number::Fits && fromRead == Number::Fits && to < from) {
        return whole;
    }
    if (fromRead == Number::TooLarge || from >= size) {
        return unsatisfiable;
    }
    ByteRange part;
    part.kind = Kind::Partial;
    part.first = from;
    part.last = toRead == Number::Fits && to < size ? to : size - 1;
    return part;
}

std::string HttpDate(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    std::array<char, 64> text{};
    // Written by hand rather than with strftime so that no locale can change the names.
    static constexpr std::array<const char*, 7> Days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[parts.tm_wday], parts.tm_mday,
                  Months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text.data();
}

bool IfRangeHolds(std::string_view ifRange, std::string_view etag, std::time_t lastModified, std::time_t now) {
    ifRange = Trim(ifRange);
    if (ifRange.empty() || ifRange.starts_with("W/")) {
        return false;
    }
    if (ifRange.front() == '"') {
        return ifRange == etag;
    }
    // A date validates only when the file is a minute older than now, as HTTP has it: a date names a
    // whole second, so a client could hold bytes from two versions written within it, and a clock a
    // little off could bring that second back.
    return ifRange == HttpDate(lastModified) && lastModified + StrongDateAgeSeconds <= now;
}

} // namespace ob::mapserver
