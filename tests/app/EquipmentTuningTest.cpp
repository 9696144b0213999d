#include "app/EquipmentScenario_Tuning.h"
#include "app/GameSetup.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/Prefs.h"
#include "support/TempDir.h"
#include "vehicle/Tavik_GroundMaterials.h"

#include <gtest/gtest.h>

namespace ob::app {
namespace {

// The scenario's tuning figures in-process, on the game's own set-up: a tuned sedan is faster, and
// its keys are in the store file, read back after the store is reopened.
TEST(EquipmentTuningTest, TheTunedSedanIsFasterAndItsKeysSurviveAReopenedStore) {
    test::TempDir folder;
    Prefs::Reset();
    ASSERT_TRUE(Prefs::Open(folder / "prefs.sqlite"));
    Engine engine;
    InstallEngineModules(engine, nullptr);
    RegisterGame(engine);
    ScenarioContext context{engine, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const nlohmann::json result = RunEquipmentTuning(context);
    EXPECT_GT(result.at("tuned_top_speed_gain_kmh").get<float>(), 0.0f) << result.dump();
    EXPECT_TRUE(result.at("tuning_survives_restart").get<bool>());
    EXPECT_EQ(Prefs::GetInt("NowMotorForcesedan"), 1100);
    EXPECT_EQ(Prefs::GetInt("NowMaxSpeedsedan"), 280);
    EXPECT_TRUE(GameState::Vehicles().modifiedVehicles.empty()) << "the scene's session is left empty";
    Prefs::Close();
    Prefs::Reset();
    ASSERT_TRUE(Prefs::Open(folder / "prefs.sqlite"));
    EXPECT_EQ(Prefs::GetString("Rearsedan"), "True");
    Prefs::Reset();
}

} // namespace
} // namespace ob::app
