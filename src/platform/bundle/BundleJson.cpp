/*
 * Turns JSON text into a document tree, refusing input that breaks the bundle limits. The checks
 * run from cheap to costly: text size, a character scan for nesting, the parse, then a walk over
 * the parsed numbers. That walk calls itself once per nesting level, so it relies on the scan
 * having run first.
 */
#include "platform/bundle/BundleJson.h"

#include "platform/bundle/BundleLimits.h"

#include <fmt/format.h>

#include <cmath>

namespace ob::BundleJson {

int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                // A backslash hides just the next character, so an escaped quote does not end the
                // string and a bracket after it stays uncounted.
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored; a negative depth would hide later
            // nesting.
            --depth;
        }
    }
    return deepest;
}

namespace {

// The depth is already bounded by the scan, so this recursion is too.
bool NumbersInRange(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float: {
        double v = value.get<double>();
        return std::isfinite(v) && std::fabs(v) <= BundleLimits::MaxMagnitude;
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        for (const auto& element : value) {
            if (!NumbersInRange(element)) {
                return false;
            }
        }
        return true;
    // Integers need no check: 64-bit values stay far below FLT_MAX.
    default:
        return true;
    }
}

} // namespace

bool Parse(std::string_view text, std::string_view what, nlohmann::json& out, std::string& error) {
    if (text.size() > BundleLimits::MaxJsonBytes) {
        error = fmt::format("{}: {} bytes of JSON, more than {}", what, text.size(), BundleLimits::MaxJsonBytes);
        return false;
    }
    if (int depth = NestingDepth(text); depth > BundleLimits::MaxJsonDepth) {
        error = fmt::format("{}: JSON nested deeper than {}", what, BundleLimits::MaxJsonDepth);
        return false;
    }
    try {
        out = nlohmann::json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        error = fmt::format("{}: not valid JSON ({})", what, e.what());
        return false;
    }
    // On this failure the output already holds the document, so callers must go by the return
    // value.
    if (!NumbersInRange(out)) {
        error = fmt::format("{}: a number is not finite or beyond {:g}", what, BundleLimits::MaxMagnitude);
        return false;
    }
    return true;
}

} // namespace ob::BundleJson
