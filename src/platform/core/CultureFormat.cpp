/*
 * Writes integers with digit groups in one of three fixed cultures, taking the separator from
 * GroupSeparator.
 */
#include "platform/core/CultureFormat.h"

namespace ob::CultureFormat {

std::string_view GroupSeparator(Culture culture) {
    switch (culture) {
    case Culture::German:
        return ".";
    case Culture::Russian:
        return "\u00A0";
    case Culture::Invariant:
        break;
    }
    return ",";
}

std::string GroupedDigits(std::int64_t value, Culture culture) {
    if (value == 0) {
        return {};
    }
    // Through the unsigned magnitude, so that the lowest 64-bit value has one too.
    std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    const std::string digits = std::to_string(magnitude);
    const std::string_view separator = GroupSeparator(culture);
    std::string out;
    if (value < 0) {
        out += '-';
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come, so groups line up from the right: German -1234567 gets
        // separators at i = 1 and i = 4, giving "-1.234.567". The `i > 0` test keeps "123" from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += separator;
        }
        out += digits[i];
    }
    return out;
}

} // namespace ob::CultureFormat
