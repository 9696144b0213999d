#include "GameProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ob::app {
namespace {

// The police bar and siren by the dashboard, the bus doors by theirs, and a pickup that backs into the
// parked trailer, tows it 200 m through turns and lets it go with the trailer key; then the tuned sedan.
TEST(EquipmentScenarioTest, PoliceBusAndTrailerWorkThroughThePlayersControls) {
    test::TempDir dir;
    auto [code, out] = test::RunScenario("equipment", dir);
    ASSERT_EQ(code, 0) << out;
    const nlohmann::json result = test::ScenarioResult(out);
    EXPECT_TRUE(result.value("police_lights_flashing", false)) << result;
    EXPECT_TRUE(result.value("siren_playing", false)) << result;
    EXPECT_TRUE(result.value("bus_doors_cycle", false)) << result;
    EXPECT_TRUE(result.value("trailer_hitched", false)) << result;
    EXPECT_LT(result.value("trailer_follow_error_m", 1.0), 0.05) << result;
    EXPECT_GE(result.value("tow_distance_m", 0.0), 200.0) << result;
    EXPECT_TRUE(result.value("trailer_unhitched", false)) << result;
    EXPECT_GT(result.value("tuned_top_speed_gain_kmh", 0.0), 0.0) << result;
    EXPECT_TRUE(result.value("tuning_survives_restart", false)) << result;
}

} // namespace
} // namespace ob::app
