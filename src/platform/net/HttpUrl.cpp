/*
 * Turns URL text into checked http or https parts with libcurl's URL API and decides whether a
 * redirect may be followed. Parse and ResolveHttpLocation each build their own handle, so calls
 * share no state. CheckHttpRedirect parses both ends and needs absolute URLs, so a relative
 * Location has to go through ResolveHttpLocation first. An empty result means failure from the
 * first two but permission from CheckHttpRedirect.
 */
#include "platform/net/HttpUrl.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace ob {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Strings from curl_url_get belong to the caller and must be released with curl_free, not delete.
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// A part the URL lacks makes curl_url_get fail, so absent and unreadable parts both give nullopt
// and the caller picks the default.
std::optional<std::string> GetPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// The parser accepts schemes libcurl does not speak so that a refusal can name the scheme rather
// than fail with a generic parse error.
constexpr unsigned ParseFlags = CURLU_NON_SUPPORT_SCHEME;

} // namespace

std::optional<HttpUrl> HttpUrl::Parse(std::string_view url, std::string* error) {
    UrlHandle handle(curl_url());
    if (!handle) {
        SetError(error, "out of memory parsing a URL");
        return std::nullopt;
    }
    const std::string copy(url);
    // The explicit length 3 keeps the NUL in the search set. An embedded NUL would otherwise end
    // the text early at c_str(), and libcurl would judge a shorter URL than the caller passed.
    if (copy.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        SetError(error, fmt::format("malformed URL '{}': control characters", copy));
        return std::nullopt;
    }
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), ParseFlags);
    if (code != CURLUE_OK) {
        SetError(error, fmt::format("malformed URL '{}': {}", copy, curl_url_strerror(code)));
        return std::nullopt;
    }
    HttpUrl parsed;
    parsed.scheme = GetPart(handle.get(), CURLUPART_SCHEME).value_or("");
    // Lowering only A to Z keeps this independent of the locale; IsSecure compares with exactly
    // "https".
    std::ranges::transform(parsed.scheme, parsed.scheme.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        SetError(error, fmt::format("unsupported URL scheme '{}' in '{}': only http and https", parsed.scheme, copy));
        return std::nullopt;
    }
    parsed.host = GetPart(handle.get(), CURLUPART_HOST).value_or("");
    if (parsed.host.empty()) {
        SetError(error, fmt::format("malformed URL '{}': no host", copy));
        return std::nullopt;
    }
    // CURLU_DEFAULT_PORT fills in the scheme's port when none is written: https without a port
    // gives 443.
    const std::string port = GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0");
    std::from_chars(port.data(), port.data() + port.size(), parsed.port);
    parsed.text = GetPart(handle.get(), CURLUPART_URL).value_or(copy);
    return parsed;
}

std::optional<std::string> ResolveHttpLocation(std::string_view base, std::string_view location, std::string* error) {
    UrlHandle handle(curl_url());
    if (!handle) {
        SetError(error, "out of memory resolving a redirect");
        return std::nullopt;
    }
    const std::string baseCopy(base);
    const std::string locationCopy(location);
    if (locationCopy.empty() || locationCopy.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        SetError(error, fmt::format("malformed redirect location '{}'", locationCopy));
        return std::nullopt;
    }
    // The base must be set first, since the second call resolves against it: base path /a/b with
    // location "c" gives /a/c.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, baseCopy.c_str(), ParseFlags);
    if (code == CURLUE_OK) {
        // A handle that already holds a URL resolves a relative one against it.
        code = curl_url_set(handle.get(), CURLUPART_URL, locationCopy.c_str(), ParseFlags);
    }
    if (code != CURLUE_OK) {
        SetError(error, fmt::format("malformed redirect location '{}': {}", locationCopy, curl_url_strerror(code)));
        return std::nullopt;
    }
    auto resolved = GetPart(handle.get(), CURLUPART_URL);
    if (!resolved) {
        SetError(error, fmt::format("malformed redirect location '{}'", locationCopy));
    }
    // The scheme is not restricted here; CheckHttpRedirect refuses a resolved URL that is neither
    // http nor https.
    return resolved;
}

std::optional<std::string> CheckHttpRedirect(std::string_view from, std::string_view to) {
    std::string error;
    const auto target = HttpUrl::Parse(to, &error);
    if (!target) {
        return fmt::format("refused redirect: {}", error);
    }
    const auto origin = HttpUrl::Parse(from, &error);
    if (!origin) {
        return fmt::format("refused redirect from an invalid origin: {}", error);
    }
    // Only the step down is refused: http to http, http to https and https to https all pass.
    if (origin->IsSecure() && !target->IsSecure()) {
        return fmt::format("refused redirect from https to http ('{}' to '{}')", origin->text, target->text);
    }
    return std::nullopt;
}

} // namespace ob
