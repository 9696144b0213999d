#include "GameProcess.h"
#include "platform/core/BuildInfo.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ob::app {
namespace {

// Runs the game binary's in-game menu scenario (its online services at `serverRoot` when given).
test::RunResult RunIngameMenu(const test::TempDir& dir, const std::string& serverRoot = {}) {
    return test::RunScenario("ingame_menu", dir,
                             serverRoot.empty() ? std::string() : " --server-root '" + serverRoot + "'");
}

// Play, then on the map through the interface: the menu, another car, occupants, a restart that
// keeps them, the Moon's gravity typed with a comma, and the HUD hidden and shown again.
TEST(IngameMenuScenarioTest, TheMenuChangesTheCarRestartsWithItsOccupantsAndSetsGravity) {
    test::TempDir dir;
    auto [code, out] = RunIngameMenu(dir);
    ASSERT_EQ(code, 0) << out;
    const nlohmann::json result = test::ScenarioResult(out);
    EXPECT_TRUE(result.value("menu_opened", false)) << result;
    EXPECT_TRUE(result.value("respawned_at_spawn_point", false)) << result;
    const std::string changedTo = result.value("car_changed_to", std::string());
    EXPECT_FALSE(changedTo.empty()) << result;
    EXPECT_NE(changedTo, result.value("first_car", std::string())) << result;
    EXPECT_TRUE(result.value("restart_kept_occupants", false)) << result;
    EXPECT_TRUE(result.value("gravity_setting_applied", false)) << result;
    EXPECT_FALSE(result.value("online", true)) << "no server to reach" << result;
    EXPECT_EQ(result.value("version_status", std::string()), "error") << "no list to fetch" << result;
    EXPECT_TRUE(result.value("hud_restored_exactly", false)) << result;
}

// A server that answers the probes with 204 and lists this build as the stable one: the menu's
// status is the latest version and the game is online.
TEST(IngameMenuScenarioTest, AServerListingThisBuildGivesTheLatestStatusOnline) {
    test::LoopbackHttpServer server;
    server.Get("/generate_204", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    const nlohmann::json list{
        {"Android",
         {{"StableVersions", {std::string(BuildInfo::Version())}}, {"TestingVersions", nlohmann::json::array()}}}};
    server.ServeBytes("/OblimarVersions.json", list.dump(), "application/json");
    test::TempDir dir;
    auto [code, out] = RunIngameMenu(dir, server.Url("/"));
    ASSERT_EQ(code, 0) << out;
    const nlohmann::json result = test::ScenarioResult(out);
    EXPECT_EQ(result.value("version_status", std::string()), "latest") << result;
    EXPECT_TRUE(result.value("online", false)) << result;
    EXPECT_TRUE(result.value("gravity_setting_applied", false)) << result;
}

} // namespace
} // namespace ob::app
