/*
 * Drives InternetChecker against a loopback HTTP server and a manual engine clock, checking its
 * online flag, the timing of its probes and its single-instance rule. A typical test points the
 * probe addresses at server paths or at a closed port, creates the checker through Instance(),
 * then ticks the engine until IsInit() says that a probe has ended. The checker's flags and
 * addresses are static, so a loop over cases has to reset them on each pass. Waits of several
 * seconds pass on the engine's clock, not in the test's own time.
 */
#include "services/InternetChecker.h"

#include "ServicesTestSupport.h"
#include "platform/core/GameObject.h"

#include <memory>
#include <string>

namespace services_test {
namespace {

using InternetCheckerTest = ServicesFixture;

// An address where nothing listens.
const std::string DownUrl = std::string(ServiceEndpoints::ClosedLoopbackRoot) + "generate_204";

// Captures `status` by value because the handler runs when a request arrives, after this function
// has returned.
void Answer(ob::test::LoopbackHttpServer& server, const std::string& path, int status) {
    server.Get(path, [status](const httplib::Request&, httplib::Response& response) { response.status = status; });
}

TEST_F(InternetCheckerTest, OnlyA204CountsAsOnline) {
    struct Case {
        const char* name;
        int primary; // 0: nothing listens
        int fallback;
        bool online;
        // 0 when the primary's 204 settles the probe, 1 when the primary cannot be reached or
        // answers anything else.
        int fallbackRequests;
    };
    const Case cases[] = {
        {"primary answers 204", 204, 204, true, 0},
        {"captive portal answers 200", 200, 200, false, 1},
        {"primary down, fallback 204", 0, 204, true, 1},
        {"primary 200, fallback 204", 200, 204, true, 1},
        {"both fail", 500, 404, false, 1},
    };
    // Gives each case its own paths, such as /primary0 and /fallback0, so that request counts do
    // not add up across cases.
    int caseIndex = 0;
    for (const Case& c : cases) {
        // IsInit() must be false again here, or the wait below would end at once on the previous
        // case's result.
        InternetChecker::Reset();
        const std::string primaryPath = "/primary" + std::to_string(caseIndex);
        const std::string fallbackPath = "/fallback" + std::to_string(caseIndex);
        ++caseIndex;
        Answer(server, primaryPath, c.primary);
        Answer(server, fallbackPath, c.fallback);
        // With 0 the registered primary handler is never asked: the closed port makes the
        // connection itself fail.
        InternetChecker::googleUrl = c.primary == 0 ? DownUrl : server.Url(primaryPath);
        InternetChecker::fallbackUrl = server.Url(fallbackPath);
        // The device says it has a network, so a false result is the probe's own.
        ob::DevicePlatform::Install(std::make_unique<ReachabilityPlatform>(true));

        InternetChecker* checker = InternetChecker::Instance();
        // `busy` is always true here, so engine time stands still and each frame waits briefly for
        // the network.
        ASSERT_TRUE(TickUntil([] { return InternetChecker::IsInit(); }, 0.0, [] { return true; })) << c.name;
        EXPECT_EQ(InternetChecker::IsInternetAvailable(), c.online) << c.name;
        EXPECT_EQ(server.RequestCount(fallbackPath), c.fallbackRequests) << c.name;
        // The instance goes with its object, so the next case's Instance() makes a new checker.
        ob::DestroyImmediate(checker->GetGameObject());
    }
}

TEST_F(InternetCheckerTest, BeforeTheFirstProbeTheFlagFollowsTheDevicesReachability) {
    for (bool reachable : {true, false}) {
        InternetChecker::Reset();
        ob::DevicePlatform::Install(std::make_unique<ReachabilityPlatform>(reachable));
        EXPECT_FALSE(InternetChecker::IsInit());
        EXPECT_EQ(InternetChecker::IsInternetAvailable(), reachable);
    }
    // Once a probe has ended its answer wins over the device's.
    ob::DevicePlatform::Install(std::make_unique<ReachabilityPlatform>(true));
    // With both addresses closed the probe must end in false while the device still says true, so
    // the two sources disagree and the result shows which one won.
    InternetChecker::googleUrl = DownUrl;
    InternetChecker::fallbackUrl = DownUrl;
    InternetChecker::Instance();
    ASSERT_TRUE(TickUntil([] { return InternetChecker::IsInit(); }, 0.0, [] { return true; }));
    EXPECT_FALSE(InternetChecker::IsInternetAvailable());
}

TEST_F(InternetCheckerTest, ProbesAgainFiveSecondsAfterEachProbeAndFollowsTheAnswer) {
    // The handler holds a reference to this, so assigning to it later changes what the following
    // probes are told.
    int status = 204;
    server.Get("/generate_204",
               [&status](const httplib::Request&, httplib::Response& response) { response.status = status; });
    ServiceEndpoints::UseServerRoot(server.Url("/"));
    InternetChecker::Instance();
    ASSERT_TRUE(TickUntil([] { return InternetChecker::IsInit(); }, 0.0, [] { return true; }));
    EXPECT_TRUE(InternetChecker::IsInternetAvailable());
    const int afterFirst = server.RequestCount("/generate_204");
    // A 204 from the primary ends the probe, so the fallback sends nothing.
    EXPECT_EQ(afterFirst, 1);

    // 4.9 s of real time: no probe yet.
    const double start = Now();
    ASSERT_TRUE(TickUntil([&] { return Now() - start >= 4.9; }, 0.1, nullptr));
    EXPECT_EQ(server.RequestCount("/generate_204"), afterFirst);

    status = 200; // the network turns into a captive portal
    auto probing = [] { return WebRequestPolicy::RegisteredCount(InternetChecker::_instance) > 0; };
    ASSERT_TRUE(TickUntil(
        [&] {
            // A failing probe asks the primary and then the fallback, and both addresses lead to
            // this path under UseServerRoot(), so the count goes from 1 to 3. The flag is checked
            // too because the count can rise before the answer is handled.
            return server.RequestCount("/generate_204") >= afterFirst + 2 && !InternetChecker::IsInternetAvailable();
        },
        0.1, probing));
    // Covers the 5 s wait plus frame steps of 0.1 s. Frames with a request out add no engine time,
    // so a slow network does not count.
    EXPECT_LE(Now() - start, 5.2);
}

TEST_F(InternetCheckerTest, DisablingStopsTheProbesAndEnablingResumesThem) {
    server.Get("/generate_204", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    ServiceEndpoints::UseServerRoot(server.Url("/"));
    InternetChecker* checker = InternetChecker::Instance();
    auto probing = [] { return WebRequestPolicy::RegisteredCount(InternetChecker::_instance) > 0; };
    ASSERT_TRUE(TickUntil([] { return InternetChecker::IsInit(); }, 0.0, [] { return true; }));
    checker->SetEnabled(false);
    const double at = Now();
    // Long enough for two more probes at the five-second interval, had they gone on.
    ASSERT_TRUE(TickUntil([&] { return Now() - at >= 12.0; }, 0.1, nullptr));
    EXPECT_EQ(server.RequestCount("/generate_204"), 1);
    checker->SetEnabled(true);
    // The second request can be counted before the checker has its answer, so this also waits
    // until no request is registered.
    ASSERT_TRUE(TickUntil([&] { return server.RequestCount("/generate_204") == 2 && !probing(); }, 0.1, probing));
    EXPECT_TRUE(InternetChecker::IsInternetAvailable());
}

TEST_F(InternetCheckerTest, ASecondCheckerRemovesItselfAndTheInstanceGoesWithItsObject) {
    // The answers do not matter in this test, so the probes go where nothing listens.
    ServiceEndpoints::UseServerRoot(ServiceEndpoints::ClosedLoopbackRoot);
    InternetChecker* first = InternetChecker::Instance();
    EXPECT_EQ(first->GetGameObject()->GetName(), "InternetChecker");
    EXPECT_EQ(InternetChecker::Instance(), first);
    ob::Ref<ob::GameObject> second = ob::GameObject::Create("Another");
    second->AddComponent<InternetChecker>();
    engine.Tick(0.0);
    engine.Tick(0.0);
    EXPECT_FALSE(second) << "a second checker destroys its own object";
    EXPECT_EQ(InternetChecker::_instance, first);

    ob::DestroyImmediate(first->GetGameObject());
    // Reads `_instance` directly, since Instance() would create a new checker and hide the result.
    EXPECT_FALSE(InternetChecker::_instance) << "the instance goes with its object";
    EXPECT_NE(InternetChecker::Instance(), nullptr) << "and asking makes a new one";
}

} // namespace
} // namespace services_test
