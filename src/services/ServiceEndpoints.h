#pragma once

#include <string>
#include <string_view>

// Where the online services go: the maker's web server root (the base of every relative address:
// the version list, later the map list, adverts and alerts), the two connectivity probes and the
// version list. Settings of the run, made at start-up (the command line's --server-root) and by
// tests; main thread only.
class ServiceEndpoints {
public:
    static constexpr std::string_view DefaultServerRoot = "https://halvane.com/";
    // A loopback port nothing listens on: scripted runs that name no server never reach the network.
    static constexpr std::string_view ClosedLoopbackRoot = "http://127.0.0.1:1/";
    // Paths under a server that stands in for every service (UseServerRoot).
    static constexpr std::string_view ProbePath = "generate_204";

    // The root, always ending in '/'.
    static const std::string& ServerRoot();
    // `relative` under the root.
    static std::string Resolve(std::string_view relative);

    // Points everything at one server: the root, both probes at "<root>generate_204" and the
    // version list at "<root>OblimarVersions.json". A root without a trailing '/' gets one.
    static void UseServerRoot(std::string_view root);
    // Back to the public probes, the maker's server and its list.
    static void Reset();

    // An http or https address with a host: what --server-root accepts.
    static bool IsUsableRoot(std::string_view root);
};
