/*
 * Starts the whole game headless against a local HTTP server and ticks it in real time until the
 * version check and the connectivity check have both had their answers. The server's replies and
 * the service root are in place before the game starts, so the first requests already go there.
 * State shared across the process is reset before the engine exists and again once it is gone.
 */
#include "app/GameSetup.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PlaceholderMenu.h"
#include "core/WebRequestPolicy.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/net/HttpClient.h"
#include "services/InternetChecker.h"
#include "services/ServiceEndpoints.h"
#include "services/VersionCheck.h"
#include "support/LoopbackHttpServer.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace ob::app {
namespace {

// The game as it starts, pointed at one loopback server for every online service: the checker
// made at start-up probes it, and the placeholder menu's version status reads its list.
TEST(ServicesStartupTest, TheMenuShowsTheVersionStatusFromTheServerRootAndTheGameIsOnline) {
    test::LoopbackHttpServer server;
    server.Get("/generate_204", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    // The running build is the only stable version listed, which is what makes the status Latest.
    // The empty testing list is spelled as array() because bare braces would not give a JSON
    // array.
    const std::string list = nlohmann::json{{"Android",
                                             {{"StableVersions", {std::string(BuildInfo::Version())}},
                                              {"TestingVersions", nlohmann::json::array()}}}}
                                 .dump();
    server.Get("/OblimarVersions.json", [&list](const httplib::Request&, httplib::Response& response) {
        response.set_content(list, "application/json");
    });
    ServiceEndpoints::UseServerRoot(server.Url("/"));
    HttpClient::Reset();
    GameState::InitializeApplication();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
    ResetVehicleState();
    {
        Engine engine;
        InstallEngineModules(engine, nullptr);
        RegisterGame(engine);
        ASSERT_TRUE(StartGame(engine));
        EXPECT_NE(InternetChecker::_instance, nullptr) << "made at start-up";

        VersionCheck* check = nullptr;
        // The limit is wall-clock time, since the replies arrive over real sockets however fast
        // the frames run. If it passes, the loop just ends and the assertions below report what
        // was missing.
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < stopAt) {
            engine.Tick(1.0 / 60.0);
            HttpClient::Instance().WaitForActivity(0.002);
            // Looked up again each round, because the menu that carries it may not exist during
            // the first frames.
            check = FindObjectOfType<VersionCheck>();
            if (check != nullptr && check->CurrentStatus() == VersionCheck::Status::Latest &&
                InternetChecker::IsInit()) {
                break;
            }
        }
        ASSERT_NE(check, nullptr) << "the menu carries the version status";
        EXPECT_NE(FindObjectOfType<PlaceholderMenu>(), nullptr);
        EXPECT_EQ(check->CurrentStatus(), VersionCheck::Status::Latest);
        EXPECT_TRUE(InternetChecker::IsInternetAvailable());
        EXPECT_GE(server.RequestCount("/generate_204"), 1);
    }
    // The engine's scope has closed by now, so no game object is still ticking when these statics
    // are cleared for the next test.
    InternetChecker::Reset();
    ServiceEndpoints::Reset();
    WebRequestPolicy::Reset();
    HttpClient::Reset();
}

} // namespace
} // namespace ob::app
