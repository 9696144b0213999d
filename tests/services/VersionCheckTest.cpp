/*
 * Tests how VersionCheck fetches a JSON version list, turns it into a status with text and icon,
 * and decides when to fetch again. The fixture serves the list from a loopback server and writes
 * InternetChecker's flags directly, so a test controls both the answer and the connection. A test
 * calls Serve() and then Make(), waits with FirstAnswer(), and reads the result from `check`. The
 * retry tests measure on the engine's clock, which stands still while a fetch is out, so their
 * time limits hold however slow the network is.
 */
#include "services/VersionCheck.h"

#include "ServicesTestSupport.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace services_test {
namespace {

// Has to match the path VersionCheck requests under the server root, or FirstAnswer() would wait
// until it times out.
const std::string Path = "/OblimarVersions.json";

struct VersionCheckTest : ServicesFixture {
    VersionCheckTest() {
        ServiceEndpoints::UseServerRoot(server.Url("/"));
        // Reads `body` and `status` when a request comes in, so Serve() can change the answer
        // between two fetches of the same check.
        server.Get(Path, [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex);
            response.status = status;
            response.set_content(body, "application/json");
        });
        SetOnline(true);
    }

    void Serve(std::string text, int code = 200) {
        std::lock_guard<std::mutex> lock(mutex);
        body = std::move(text);
        status = code;
    }
    // Stands in for a finished probe. `isInit` has to be true, because until then
    // IsInternetAvailable() follows the device and ignores the flag set here.
    static void SetOnline(bool online) {
        InternetChecker::isInit = true;
        InternetChecker::isInternetAvailable = online;
    }

    // Call Serve() first, as the check is already connecting when this returns. A new call
    // replaces `check`, which the other helpers read.
    VersionCheck* Make() {
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Menu");
        check = VersionCheck::BuildStatus(*canvas->GetTransform());
        return check.Get();
    }
    // Until the first fetch has ended.
    bool FirstAnswer() {
        // The count shows that a request arrived and the cleared flag that its answer was handled.
        // The count runs over the whole test, so from the second use on only the flag makes this
        // wait; that works because a check which was just made or enabled again is already
        // connecting.
        return TickUntil([&] { return server.RequestCount(Path) >= 1 && !check->currentState.IsConnecting; }, 0.1,
                         [&] { return check->currentState.IsConnecting; });
    }
    std::string Text() const { return check->versionDisplay->GetText(); }
    std::shared_ptr<const ob::Sprite> Icon() const {
        return check->UpdatesBtn->GetGameObject()->GetComponent<ob::Image>()->GetSprite();
    }

    // Guards `body` and `status`, which the test writes and the server's handler reads on another
    // thread.
    std::mutex mutex;
    std::string body = "{}";
    int status = 200;
    ob::Ref<VersionCheck> check;
};

// Wraps one platform's section: {{"StableVersions", {"0.9"}}} becomes
// {"Android":{"StableVersions":["0.9"]}}. Callers write an empty list as json::array(), because
// empty braces would not make an array.
std::string List(const nlohmann::json& android) { return nlohmann::json{{"Android", android}}.dump(); }

// Runs each list through a new check and compares status, text, icon and the application's
// VersionTested flag. A list that cannot be used gives Error, while a usable one that lacks this
// version gives Outdated.
TEST_F(VersionCheckTest, TheListDecidesLatestTestingOrOutdated) {
    const std::string v(ob::BuildInfo::Version());
    struct Case {
        const char* name;
        std::string body;
        VersionCheck::Status status;
        std::string_view text;
        bool versionTested;
    };
    // A version in both lists counts as stable. Entries are compared as whole strings: for version
    // 1.2 the last case offers "1.2 ", "v1.2" and the number 1, none of which match, and the
    // number does not turn the result into Error.
    const Case cases[] = {
        {"not JSON", "{\"Android\": ", VersionCheck::Status::Error, VersionCheck::ErrorEn, false},
        {"a top-level array", "[1, 2]", VersionCheck::Status::Error, VersionCheck::ErrorEn, false},
        {"no TestingVersions", List({{"StableVersions", {v}}}), VersionCheck::Status::Error, VersionCheck::ErrorEn,
         false},
        {"TestingVersions not an array", List({{"StableVersions", {v}}, {"TestingVersions", v}}),
         VersionCheck::Status::Error, VersionCheck::ErrorEn, false},
        {"only the other platform",
         nlohmann::json{{"iOS", {{"StableVersions", {v}}, {"TestingVersions", nlohmann::json::array()}}}}.dump(),
         VersionCheck::Status::Error, VersionCheck::ErrorEn, false},
        {"stable", List({{"StableVersions", {"0.9", v}}, {"TestingVersions", nlohmann::json::array()}, {"Note", 1}}),
         VersionCheck::Status::Latest, VersionCheck::LatestEn, false},
        {"in both lists", List({{"StableVersions", {v}}, {"TestingVersions", {v}}}), VersionCheck::Status::Latest,
         VersionCheck::LatestEn, false},
        {"testing only", List({{"StableVersions", {"0.9"}}, {"TestingVersions", {v}}}), VersionCheck::Status::Testing,
         VersionCheck::TestingEn, true},
        {"neither (exact text only)", List({{"StableVersions", {v + " ", "v" + v, 1}}, {"TestingVersions", {"0.9"}}}),
         VersionCheck::Status::Outdated, VersionCheck::OutdatedAndroidEn, false},
    };
    for (const Case& c : cases) {
        Serve(c.body);
        // Starts as the opposite of the expected end value, so a leftover value cannot satisfy the
        // last comparison.
        GameState::Application().VersionTested = !c.versionTested; // cleared when the check wakes
        VersionCheck* made = Make();
        EXPECT_FALSE(GameState::Application().VersionTested) << c.name;
        ASSERT_TRUE(FirstAnswer()) << c.name;
        EXPECT_EQ(made->CurrentStatus(), c.status) << c.name;
        EXPECT_EQ(Text(), c.text) << c.name;
        EXPECT_EQ(GameState::Application().VersionTested, c.versionTested) << c.name;
        // True for Outdated as well: it tells that a usable list came, not that the version was
        // found in it.
        EXPECT_EQ(made->currentState.HasVersionResponse, c.status != VersionCheck::Status::Error) << c.name;
        // Error and Outdated share the Bad icon, so only the text tells them apart on screen.
        const std::shared_ptr<const ob::Sprite> expectedIcon = c.status == VersionCheck::Status::Latest ? made->Good
                                                               : c.status == VersionCheck::Status::Testing
                                                                   ? made->TestSprite
                                                                   : made->Bad;
        EXPECT_EQ(Icon(), expectedIcon) << c.name;
        // Takes the check down with its parent, so a failed case cannot send its retry during a
        // later one.
        ob::DestroyImmediate(made->GetTransform()->GetParent()->GetGameObject());
        WebRequestPolicy::Reset();
    }
}

TEST_F(VersionCheckTest, TheOtherMobilePlatformReadsItsOwnListAndStore) {
    // The second argument makes IsIOS() true.
    ob::DevicePlatform::Install(std::make_unique<ReachabilityPlatform>(true, true));
    // The running version is stable for Android but missing from the iOS lists, so reading the
    // wrong section would show Latest instead of Outdated.
    Serve(nlohmann::json{
        {"Android", {{"StableVersions", {ob::BuildInfo::Version()}}, {"TestingVersions", nlohmann::json::array()}}},
        {"iOS", {{"StableVersions", {"0.1"}}, {"TestingVersions", {"0.2"}}}}}
              .dump());
    Make();
    ASSERT_TRUE(FirstAnswer());
    EXPECT_EQ(check->CurrentStatus(), VersionCheck::Status::Outdated);
    EXPECT_EQ(Text(), VersionCheck::OutdatedIosEn);
    GameState::Settings().Language = "RU";
    check->UpdateLanguage();
    EXPECT_EQ(Text(), VersionCheck::OutdatedIosRu);
}

TEST_F(VersionCheckTest, ConnectingShowsFirstAndTheStatusFollowsTheLanguage) {
    Serve(List({{"StableVersions", {ob::BuildInfo::Version()}}, {"TestingVersions", nlohmann::json::array()}}));
    GameState::Settings().Language = "RU";
    Make();
    // No frame has been ticked yet, so this is the state that building the check leaves behind.
    EXPECT_TRUE(check->currentState.IsConnecting);
    EXPECT_EQ(Text(), VersionCheck::ConnectingRu);
    EXPECT_EQ(Icon(), check->ConnectingSprite);
    ASSERT_TRUE(FirstAnswer());
    EXPECT_EQ(Text(), VersionCheck::LatestRu);
    GameState::Settings().Language = "EN";
    check->UpdateLanguage();
    EXPECT_EQ(Text(), VersionCheck::LatestEn);
    EXPECT_EQ(check->currentState.Version, ob::BuildInfo::Version());
}

TEST_F(VersionCheckTest, AListOverTheSizeCapIsAConnectionError) {
    nlohmann::json android{{"StableVersions", nlohmann::json::array()}, {"TestingVersions", nlohmann::json::array()}};
    // The running version is listed as stable, so without the size cap the result would be Latest;
    // Error can only come from the length. The padding alone is as long as the cap, and the JSON
    // around it goes past it.
    android["StableVersions"].push_back(std::string(ob::BuildInfo::Version()));
    // Valid JSON, padded past 8 MiB.
    android["Padding"] = std::string(WebRequestPolicy::DefaultMaxBytes, 'x');
    Serve(List(android));
    Make();
    ASSERT_TRUE(FirstAnswer());
    EXPECT_EQ(check->CurrentStatus(), VersionCheck::Status::Error);
}

TEST_F(VersionCheckTest, WhileOnlineAFailedCheckIsRetriedAfterThirtySecondsThenStops) {
    Serve("not json");
    Make();
    ASSERT_TRUE(FirstAnswer());
    ASSERT_EQ(check->CurrentStatus(), VersionCheck::Status::Error);
    const double failedAt = Now();
    // Without a `busy` test every frame moves the clock by 0.1 s, stopping just short of the
    // retry.
    ASSERT_TRUE(TickUntil([&] { return Now() - failedAt >= 29.5; }, 0.1, nullptr));
    EXPECT_EQ(server.RequestCount(Path), 1) << "no retry before 30 s";

    Serve(List({{"StableVersions", {ob::BuildInfo::Version()}}, {"TestingVersions", nlohmann::json::array()}}));
    // Ends when the server has counted the second request; its answer may still be on the way,
    // which is why a second wait follows below.
    ASSERT_TRUE(TickUntil([&] { return server.RequestCount(Path) == 2; }, 0.1,
                          [&] { return check->currentState.IsConnecting; }));
    const double retriedAfter = Now() - failedAt;
    EXPECT_GE(retriedAfter, 30.0);
    EXPECT_LE(retriedAfter, 31.2);
    ASSERT_TRUE(TickUntil([&] { return !check->currentState.IsConnecting; }, 0.1,
                          [&] { return check->currentState.IsConnecting; }));
    EXPECT_EQ(check->CurrentStatus(), VersionCheck::Status::Latest);
    // A valid answer is final.
    const double answeredAt = Now();
    // More than two retry waits of 30 s, so a loop that was still running would have sent another
    // request.
    ASSERT_TRUE(TickUntil([&] { return Now() - answeredAt >= 70.0; }, 0.5, nullptr));
    EXPECT_EQ(server.RequestCount(Path), 2);
}

TEST_F(VersionCheckTest, AfterBeingOfflineTheNextCheckStartsWithinASecondOfTheConnectionReturning) {
    Serve("", 500);
    Make();
    ASSERT_TRUE(FirstAnswer());
    ASSERT_EQ(check->CurrentStatus(), VersionCheck::Status::Error);

    SetOnline(false);
    const double offlineAt = Now();
    // Goes on at 3 s, well before the 30 s retry is due, so the request that follows must come
    // from the connection's return and not from the timer.
    ASSERT_TRUE(TickUntil([&] { return Now() - offlineAt >= 3.0; }, 0.05, nullptr));
    EXPECT_EQ(server.RequestCount(Path), 1) << "nothing is tried while offline";

    SetOnline(true);
    const double backAt = Now();
    ASSERT_TRUE(TickUntil([&] { return server.RequestCount(Path) == 2; }, 0.05,
                          [&] { return check->currentState.IsConnecting; }));
    // One second for the check to notice the connection, plus one frame of 0.05 s.
    EXPECT_LE(Now() - backAt, 1.05);

    // Offline for longer than the retry time: still nothing until the connection returns.
    ASSERT_TRUE(TickUntil([&] { return !check->currentState.IsConnecting; }, 0.05,
                          [&] { return check->currentState.IsConnecting; }));
    SetOnline(false);
    const double secondOffline = Now();
    // The second fetch also got a 500, so a retry would fall due after 30 s; 45 s shows that being
    // offline holds it back.
    ASSERT_TRUE(TickUntil([&] { return Now() - secondOffline >= 45.0; }, 0.25, nullptr));
    EXPECT_EQ(server.RequestCount(Path), 2);
}

TEST_F(VersionCheckTest, DisablingStopsTheLoopAndEnablingStartsItAgain) {
    Serve("not json");
    Make();
    ASSERT_TRUE(FirstAnswer());
    check->SetEnabled(false);
    EXPECT_FALSE(check->currentState.IsConnecting);
    const double at = Now();
    // Longer than the 30 s retry wait, so a loop still running would have fetched again.
    ASSERT_TRUE(TickUntil([&] { return Now() - at >= 40.0; }, 0.5, nullptr));
    EXPECT_EQ(server.RequestCount(Path), 1);
    check->SetEnabled(true);
    EXPECT_TRUE(check->currentState.IsConnecting) << "enabled without an answer: checks at once";
    ASSERT_TRUE(FirstAnswer());
    EXPECT_EQ(server.RequestCount(Path), 2);
}

} // namespace
} // namespace services_test
