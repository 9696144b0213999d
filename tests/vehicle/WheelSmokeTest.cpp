/*
 * Checks which particle effects and skid sounds the wheels get for each ground, and how much smoke
 * they make in a turn and in a burnout. A wheel holds its own emitters, indexed by ground, and
 * these feed particle systems that belong to one manager per scene, so cars in the same scene
 * share them. Traffic cars, and cars made while the settings forbid particles, get no emitters.
 * Emitters appear while the car runs, so roles and settings have to be in place before the first
 * run.
 */
#include "DriveFixture.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/Tavik_WheelParticles.h"
#include "vehicle/templates/GroundEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vehicle_test;

namespace {

std::vector<Tavik_WheelCollider*> WheelsOf(Tavik_CarControllerV3* car) {
    return car->GetGameObject()->GetComponentsInChildren<Tavik_WheelCollider>(true);
}

struct WheelSmokeTest : ::testing::Test {
    // The managers outlive a single test, so they are reset on both sides of it. The constructor
    // body runs after drive is built and the destructor body before drive is torn down, so both
    // resets happen while the engine exists.
    WheelSmokeTest() { Tavik_WheelParticles::ResetManagers(); }
    ~WheelSmokeTest() override { Tavik_WheelParticles::ResetManagers(); }
    Drive drive;
};

TEST_F(WheelSmokeTest, EveryGroundHasItsEffectsAndSkidSound) {
    Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart);
    drive.Run(0.1f);
    const auto& grounds = Tavik_GroundMaterials::instance()->frictions;
    ASSERT_EQ(grounds.size(), 7u);
    // A set of pointers counts distinct clips: seven grounds using four clips give a size of 4.
    std::set<const ob::AudioClip*> sounds;
    for (const auto& g : grounds) {
        ASSERT_TRUE(g.groundSound);
        EXPECT_GT(g.groundSound->Length(), 1.0f);
        sounds.insert(g.groundSound.get());
    }
    EXPECT_EQ(sounds.size(), 4u) << "squeal, swish, crunch and hiss are four sounds";
    Tavik_WheelCollider* wheel = WheelsOf(car).front();
    ASSERT_EQ(wheel->groundParticleEffects.size(), grounds.size());
    for (size_t i = 0; i < grounds.size(); ++i) {
        EXPECT_NE(wheel->groundParticleEffects[i], nullptr) << "ground " << i;
    }
    // Burnouts on asphalt and sand only.
    EXPECT_NE(wheel->burnoutParticleEffects[0], nullptr);
    // A ground without burnout smoke keeps a null entry instead of being left out, so the ground
    // index stays valid in this list too.
    EXPECT_EQ(wheel->burnoutParticleEffects[1], nullptr);
    EXPECT_NE(wheel->burnoutParticleEffects[2], nullptr);
    EXPECT_EQ(wheel->burnoutParticleEffects[3], nullptr);
    EXPECT_EQ(wheel->burnoutParticleEffects[5], nullptr) << "snow";
    EXPECT_NE(wheel->SmokeColor(), ob::Color::White()) << "the asphalt smoke's own grey";
}

TEST_F(WheelSmokeTest, TwoCarsShareOneSystemPerEffectAndSmokeInAHardTurn) {
    Tavik_CarControllerV3* a = drive.Car(drive.world.asphaltStart);
    Tavik_CarControllerV3* b = drive.Car(drive.world.asphaltStart + ob::Vector3(4.0f, 0.0f, 0.0f));
    drive.Run(0.1f);
    // Emitters differ from wheel to wheel, so sharing shows in the effect they point to, not in
    // the emitter pointers.
    const auto* shared = WheelsOf(a).front()->groundParticleEffects[0]->Effect();
    ASSERT_NE(shared, nullptr);
    for (auto* car : {a, b}) {
        for (Tavik_WheelCollider* wheel : WheelsOf(car)) {
            ASSERT_FALSE(wheel->groundParticleEffects.empty());
            EXPECT_EQ(wheel->groundParticleEffects[0]->Effect(), shared);
        }
    }
    Tavik_WheelParticles* manager = Tavik_WheelParticles::GetForScene(a->GetGameObject()->GetScene());
    EXPECT_EQ(manager->GetTransform()->ChildCount(), 6) << "one system per template, not per wheel";
    EXPECT_EQ(GroundEffects::LiveSmokeParticles(*manager), 0);

    // Up to speed, then a handbrake turn.
    Press(1.0f);
    drive.Run(4.0f);
    Tavik_Inputs inputs;
    inputs.throttleInput = 0.3f;
    inputs.steerInput = 1.0f;
    inputs.handbrakeInput = 1.0f;
    Tavik_InputManager::ScriptInputs(inputs);
    // Particles die as well as spawn, so the count is taken after each step and the peak kept; a
    // single reading at the end could miss the smoke.
    int peak = 0;
    for (int i = 0; i < 150; ++i) {
        drive.Run(Step);
        peak = std::max(peak, GroundEffects::LiveSmokeParticles(*manager));
    }
    EXPECT_GT(peak, 0);
    // The bound allows for two full systems, however many wheels are smoking.
    EXPECT_LE(peak, 2 * Tavik_WheelParticles::MaxParticlesPerSystem);
    EXPECT_EQ(GroundEffects::LiveDustParticles(*manager), 0) << "no sand under these tyres";

    // A disabled wheel owes nothing; a destroyed one lets go of its emitters.
    Tavik_WheelCollider* wheel = WheelsOf(a).front();
    // The extra shared_ptr keeps the emitter alive after its wheel is gone, so its state can still
    // be read below.
    std::shared_ptr<Tavik_WheelParticles::Emitter> held = wheel->groundParticleEffects[0];
    wheel->SetEnabled(false);
    EXPECT_EQ(held->Remainder(), 0.0f);
    // Destroyed at once, so the emitter can be checked without another engine step.
    ob::DestroyImmediate(wheel);
    EXPECT_EQ(held->Effect(), nullptr);
}

TEST_F(WheelSmokeTest, SpinningDrivenWheelsThrowABurnoutCloud) {
    Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart);
    drive.Run(0.5f);
    // Traction control would stop the spin.
    car->TCS = false;
    Tavik_WheelParticles* manager = Tavik_WheelParticles::GetForScene(car->GetGameObject()->GetScene());
    Press(1.0f);
    // Highest count over 200 steps of the one burnout system, hence the cap of a single system
    // below.
    int burnout = 0;
    for (int i = 0; i < 200; ++i) {
        drive.Run(Step);
        burnout = std::max(burnout, manager->LiveParticles("Tavik_BurnoutSmoke"));
    }
    EXPECT_GT(burnout, 0);
    EXPECT_LE(burnout, Tavik_WheelParticles::MaxParticlesPerSystem);
}

TEST_F(WheelSmokeTest, TrafficCarsAndForbiddingSettingsMakeNoEmitters) {
    Tavik_CarControllerV3* traffic = drive.Car(drive.world.asphaltStart);
    // The role must be set before the run in which wheels would create their emitters.
    traffic->vehicleRole = Tavik_CarControllerV3::VehicleRole::Traffic;
    drive.Run(0.1f);
    for (Tavik_WheelCollider* wheel : WheelsOf(traffic)) {
        EXPECT_TRUE(wheel->groundParticleEffects.empty());
    }
    // The settings object is shared with later tests, so the flag is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early and skip that line.
    Tavik_Settings::Instance()->dontUseAnyParticleEffects = true;
    Tavik_CarControllerV3* plain = drive.Car(drive.world.asphaltStart + ob::Vector3(4.0f, 0.0f, 0.0f));
    drive.Run(0.1f);
    for (Tavik_WheelCollider* wheel : WheelsOf(plain)) {
        EXPECT_TRUE(wheel->groundParticleEffects.empty());
    }
    Tavik_Settings::Instance()->dontUseAnyParticleEffects = false;
}

TEST_F(WheelSmokeTest, CarInAnAdditiveSceneGetsThatScenesManager) {
    ob::SceneManager& scenes = drive.engine.Scenes();
    Tavik_CarControllerV3* home = drive.Car(drive.world.asphaltStart);
    // The scene is registered with an empty builder, so the car spawned below is what brings
    // effects into it.
    scenes.RegisterScene("annex", [](ob::Scene&) {});
    scenes.LoadScene("annex", ob::LoadSceneMode::Additive);
    drive.engine.Tick(Step);
    ob::Scene* annex = scenes.GetSceneByName("annex");
    ASSERT_NE(annex, nullptr);
    ob::Scene* first = scenes.GetActiveScene();
    // New objects go into the active scene, so annex is active just while the second car spawns;
    // the ASSERT_EQ below confirms where it landed.
    scenes.SetActiveScene(annex);
    Tavik_CarControllerV3* away = drive.Car(drive.world.asphaltStart + ob::Vector3(4.0f, 0.0f, 0.0f));
    scenes.SetActiveScene(first);
    ASSERT_EQ(away->GetGameObject()->GetScene(), annex);
    drive.Run(0.1f);
    const auto* homeEffect = WheelsOf(home).front()->groundParticleEffects[0]->Effect();
    const auto* awayEffect = WheelsOf(away).front()->groundParticleEffects[0]->Effect();
    ASSERT_NE(homeEffect, nullptr);
    ASSERT_NE(awayEffect, nullptr);
    // Same ground and same kind of car, yet the systems differ, because sharing stops at the
    // scene's edge.
    EXPECT_NE(homeEffect, awayEffect);
    EXPECT_EQ(awayEffect->system->GetGameObject()->GetScene(), annex);
    EXPECT_EQ(homeEffect->system->GetGameObject()->GetScene(), first);
    EXPECT_NE(Tavik_WheelParticles::GetForScene(annex), Tavik_WheelParticles::GetForScene(first));
}

} // namespace
