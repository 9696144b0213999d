/*
 * Parses dotted version text into a fixed array padded with -1, which lets the comparison run over
 * all four slots without looking at `count`.
 */
#include "maps/MapVersionNumber.h"

#include <limits>

std::optional<MapVersionNumber> MapVersionNumber::TryParse(std::string_view text) {
    MapVersionNumber version;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // An empty part covers "", ".1", "1..2" and "1.", where the last part starts at the end of
        // the text. The count test refuses a fifth component before it could be written past the
        // array.
        if (part.empty() || version.count == MaxComponents) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
            // Tested after each digit, so the 64-bit value stays at or below 2147483647 * 10 + 9
            // and cannot overflow however long the part is.
            if (value > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
        }
        version.components[std::size_t(version.count++)] = std::int32_t(value);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (version.count < MinComponents) {
        return std::nullopt;
    }
    return version;
}

std::string MapVersionNumber::ToString() const {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += '.';
        }
        out += std::to_string(components[std::size_t(i)]);
    }
    return out;
}

std::strong_ordering MapVersionNumber::operator<=>(const MapVersionNumber& other) const {
    // Absent components are -1, below every present one.
    for (std::size_t i = 0; i < std::size_t(MaxComponents); ++i) {
        if (const auto order = components[i] <=> other.components[i]; order != 0) {
            return order;
        }
    }
    return std::strong_ordering::equal;
}
