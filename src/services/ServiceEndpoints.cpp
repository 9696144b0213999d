/*
 * Holds the server root and derives the services' addresses from it. UseServerRoot pushes the
 * derived addresses into the static settings of InternetChecker and VersionCheck, so those classes
 * never ask this one. An address changed here therefore counts from the next request they create.
 */
#include "services/ServiceEndpoints.h"

#include "services/InternetChecker.h"
#include "services/VersionCheck.h"

namespace {

std::string& Root() {
    static std::string root{ServiceEndpoints::DefaultServerRoot};
    return root;
}

} // namespace

const std::string& ServiceEndpoints::ServerRoot() { return Root(); }

std::string ServiceEndpoints::Resolve(std::string_view relative) {
    // The root already ends in '/', so leading slashes are dropped: "/maps/list" and "maps/list"
    // give the same address.
    while (!relative.empty() && relative.front() == '/') {
        relative.remove_prefix(1);
    }
    return Root() + std::string(relative);
}

void ServiceEndpoints::UseServerRoot(std::string_view root) {
    std::string value(root);
    if (value.empty() || value.back() != '/') {
        value += '/';
    }
    // The root must be stored before the lines below, because Resolve reads it.
    Root() = value;
    InternetChecker::googleUrl = Resolve(ProbePath);
    InternetChecker::fallbackUrl = Resolve(ProbePath);
    VersionCheck::linkVersions = Resolve(VersionCheck::ListFile);
}

void ServiceEndpoints::Reset() {
    // This also points both probes at the default root, so the public probe addresses have to be
    // put back after it.
    UseServerRoot(DefaultServerRoot);
    InternetChecker::googleUrl = std::string(InternetChecker::DefaultGoogleUrl);
    InternetChecker::fallbackUrl = std::string(InternetChecker::DefaultFallbackUrl);
}

bool ServiceEndpoints::IsUsableRoot(std::string_view root) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        // The scheme must be lower case. A text shorter than the scheme is no problem, since
        // substr clamps its length.
        if (root.substr(0, scheme.size()) == scheme) {
            const std::string_view rest = root.substr(scheme.size());
            return !rest.empty() && rest.front() != '/' && rest.find_first_of(" \t\r\n") == std::string_view::npos;
        }
    }
    return false;
}
