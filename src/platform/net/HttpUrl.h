#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ob {

// An absolute http or https URL, parsed and normalised by libcurl's URL parser.
struct HttpUrl {
    std::string scheme; // lower case: "http" or "https"
    std::string host;
    int port = 0;     // the explicit port, else the scheme's default
    std::string text; // the whole normalised URL

    bool IsSecure() const { return scheme == "https"; }

    // Parses `url`; any scheme other than http and https, a missing host or a malformed URL gives
    // nullopt with the reason in `error`.
    static std::optional<HttpUrl> Parse(std::string_view url, std::string* error = nullptr);
};

// Resolves a redirect's Location value (absolute, scheme-relative or relative) against the URL
// that answered with it. nullopt with the reason in `error` when it cannot be resolved.
std::optional<std::string> ResolveHttpLocation(std::string_view base, std::string_view location,
                                               std::string* error = nullptr);

// Why a redirect from `from` to `to` must not be followed, or nullopt when it may: only http and
// https targets are allowed, and an https origin never hands over to plain http.
std::optional<std::string> CheckHttpRedirect(std::string_view from, std::string_view to);

} // namespace ob
