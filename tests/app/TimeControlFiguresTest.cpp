#include "app/GameSetup.h"
#include "app/ScenarioCars.h"
#include "app/ScenarioTimeControl.h"

#include "core/GamePause.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace ob::app {
namespace {

// With the game's own registrations the time controller finds the mixer the cars play through: slow
// motion reaches a fifth of the speed, and the engine of a car plays at the mixer's pitch in slow
// motion (0.4), in stopped time (0.2) and after (1).
TEST(TimeControlFiguresTest, TheGamesTimeControllerEasesTheMixerTheCarsPlayThrough) {
    ResetVehicleState();
    GamePause::ResetSession();
    Engine engine;
    RegisterGame(engine);
    AudioSettings audio;
    audio.device = AudioDeviceKind::Null;
    engine.AddModule(std::make_unique<AudioSystem>(audio));
    TestWorld world = TestWorld::Build();
    Tavik_SceneManager::Instance();
    Tavik_CarControllerV3& car = ScenarioCars::Spawn(engine, "Sedan", world.asphaltStart, Quat::Identity());
    ScenarioCars::Settle(engine, 1.0);

    const nlohmann::json figures = ScenarioTimeControl::Figures(engine, car);
    EXPECT_FLOAT_EQ(figures["slowmo_time_scale"].get<float>(), 0.2f) << figures.dump();
    EXPECT_TRUE(figures["audio_pitch_follows_time"].get<bool>()) << figures.dump();
    EXPECT_EQ(Time::TimeScale(), 1.0f) << "the figures leave the game at normal speed";
    GamePause::ResetSession();
}

} // namespace
} // namespace ob::app
