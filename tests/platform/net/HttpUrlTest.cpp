/*
 * Pins down two redirect rules: which target URLs may be followed, and which absolute URL a
 * Location value stands for. Each test walks a table of cases and names the failing entry in its
 * message.
 */
#include "platform/net/HttpUrl.h"

#include <gtest/gtest.h>

namespace ob {
namespace {

TEST(HttpUrlTest, RedirectPolicyAllowsOnlyHttpAndNeverDowngradesHttps) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"http://maps.example/a", "http://maps.example/b", true},
        {"http://maps.example/a", "https://cdn.example/b", true},
        {"https://maps.example/a", "https://cdn.example/b", true},
        {"https://maps.example/a", "http://cdn.example/b", false},
        {"https://maps.example/a", "HTTP://maps.example/a", false},
        {"HTTPS://maps.example/a", "http://maps.example/a", false},
        {"https://maps.example:443/a", "http://maps.example:443/a", false},
        {"http://maps.example/a", "ftp://maps.example/b", false},
        {"http://maps.example/a", "file:///etc/passwd", false},
        {"https://maps.example/a", "javascript:alert(1)", false},
        {"http://maps.example/a", "gopher://maps.example/b", false},
    };
    for (const Case& c : cases) {
        const auto refusal = CheckHttpRedirect(c.from, c.to);
        // An empty optional means the redirect may be followed; otherwise it holds the reason.
        // Scheme case must not matter: HTTPS to http is refused like https to http.
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.from << " -> " << c.to << ": " << refusal.value_or("");
    }
}

TEST(HttpUrlTest, LocationsResolveAgainstTheAnsweringUrl) {
    struct Case {
        const char* location;
        const char* resolved;
    };
    const Case cases[] = {
        {"/maps/2", "https://maps.example/maps/2"},
        {"2?x=1", "https://maps.example/maps/2?x=1"},
        {"//cdn.example/f", "https://cdn.example/f"},
        {"http://other.example/g", "http://other.example/g"},
    };
    // A relative path replaces the last segment, so "2?x=1" against /maps/1 gives /maps/2?x=1.
    // Resolving does not judge: the plain http target comes back unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveHttpLocation("https://maps.example/maps/1", c.location).value_or("<none>"), c.resolved)
            << c.location;
    }
    // An empty location yields no URL, and the reason goes to the optional third argument.
    std::string error;
    EXPECT_FALSE(ResolveHttpLocation("https://maps.example/", "", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace ob
