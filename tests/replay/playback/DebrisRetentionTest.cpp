/*
 * Checks how long debris lives when replay recordings retain it. A spawned car gives up parts that
 * are due to be destroyed, and recordings retain some of them; the tests then let the lifetime run
 * out, destroy the car or cancel the destruction, and watch when the object really goes. The
 * vehicle side reaches the recording store through static hooks, so each test clears shared state
 * before and after itself.
 */
#include "damage/Tavik_CarDamage.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Seconds per tick; a quarter is exact in binary, so the sums in Run stay exact.
constexpr double Frame = 0.25;

// Debris of a real car beside a real recording store, linked as playback links them at start-up.
class DebrisRetentionTest : public ::testing::Test {
protected:
    ob::Engine engine;
    Tavik_CarControllerV3* car = nullptr;

    // Order matters: state left from earlier is cleared before the registrations fill it, and the
    // sedan can be spawned by name only after the templates are registered.
    void SetUp() override {
        ResetVehicleState();
        ob::ComponentRegistry::Reset();
        Tavik_ReplayData::ResetRetention();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        CarTemplates::RegisterBuiltIn();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        car = CarTemplates::Spawn("Sedan", {0.0f, 0.7f, 0.0f});
        ASSERT_NE(car, nullptr);
        engine.Tick(Frame);
    }
    // The hooks are static and outlive the fixture, so they are unlinked here; otherwise later
    // tests in the same process would still call into the replay store.
    void TearDown() override {
        Tavik_ReplayHooks::IsRetained() = nullptr;
        Tavik_ReplayHooks::DestroyWhenReleased() = nullptr;
        Tavik_ReplayHooks::CancelDeferredDestroy() = nullptr;
        Tavik_ReplayHooks::ForgetVehicle() = nullptr;
        Tavik_ReplayData::ResetRetention();
    }
    // Makes an object that stands for a part come off the car, with its destruction already armed.
    WaitingDestroy* Debris(const char* name) {
        WaitingDestroy* debris = ob::GameObject::Create(name)->AddComponent<WaitingDestroy>();
        debris->DestroyDetachedPart(car);
        return debris;
    }
    // Ticks until the given time has passed, rounding up to whole frames: 2.0 seconds are 8 ticks.
    // The small margin keeps a rounding error from adding one more.
    void Run(double seconds) {
        for (double t = 0.0; t < seconds - 1e-9; t += Frame) {
            engine.Tick(Frame);
        }
    }
};

TEST_F(DebrisRetentionTest, RetainedDebrisIsHiddenAtTheEndOfItsLifetimeAndDestroyedOnRelease) {
    WaitingDestroy* debris = Debris("fender");
    // A Ref tests false once its object is destroyed, so it can still be asked after the raw
    // pointer has become unusable.
    ob::Ref<ob::GameObject> alive(debris->GetGameObject());
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->RetainObject(debris->GetGameObject());
    Run(WaitingDestroy::DetachedPartLifetime + 1.0);
    ASSERT_TRUE(alive) << "a recording still shows it";
    EXPECT_FALSE(alive->ActiveSelf());
    EXPECT_FALSE(debris->WaitDestroy);
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(alive.Get()));
    recording->Release();
    // The object is checked after a further tick, which gives the destruction time to take effect.
    engine.Tick(Frame);
    EXPECT_FALSE(alive);
}

TEST_F(DebrisRetentionTest, RetainedDebrisOfADestroyedCarWaitsForTheLastRelease) {
    WaitingDestroy* kept = Debris("hood");
    // Retained by no recording, this part shows what the car's destruction does to ordinary
    // debris.
    WaitingDestroy* loose = Debris("mirror");
    ob::Ref<ob::GameObject> keptAlive(kept->GetGameObject()), looseAlive(loose->GetGameObject());
    std::shared_ptr<Tavik_ReplayData> first = Tavik_ReplayData::Create();
    std::shared_ptr<Tavik_ReplayData> second = Tavik_ReplayData::Create();
    first->RetainObject(kept->GetGameObject());
    second->RetainObject(kept->GetGameObject());
    ob::Destroy(car->GetGameObject());
    engine.Tick(Frame);
    EXPECT_FALSE(looseAlive);
    ASSERT_TRUE(keptAlive);
    EXPECT_FALSE(keptAlive->ActiveSelf());
    // Two recordings retain the hood, so the first release still leaves one hold on it.
    first->Release();
    engine.Tick(Frame);
    EXPECT_TRUE(keptAlive);
    second->Release();
    engine.Tick(Frame);
    EXPECT_FALSE(keptAlive);
}

TEST_F(DebrisRetentionTest, CancellingTakesHandedBackDebrisOutOfTheDestroyQueue) {
    WaitingDestroy* debris = Debris("door");
    ob::Ref<ob::GameObject> alive(debris->GetGameObject());
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->RetainObject(debris->GetGameObject());
    Run(WaitingDestroy::DetachedPartLifetime + 1.0);
    ASSERT_TRUE(Tavik_ReplayData::IsDestroyDeferred(alive.Get()));
    // A replay hands the part back: it lives again and is re-armed later by its owner.
    alive->SetActive(true);
    // Cancelling has to undo both the part's own wait and the store's deferred destruction; if the
    // latter stayed, the release below would destroy a part that is in use again.
    debris->CancelDestroy();
    EXPECT_FALSE(Tavik_ReplayData::IsDestroyDeferred(alive.Get()));
    EXPECT_FALSE(debris->WaitDestroy);
    recording->Release();
    // Eight more ticks, so that a destruction still pending somewhere would show.
    Run(2.0);
    ASSERT_TRUE(alive) << "the last release destroyed debris that came back";
    EXPECT_TRUE(alive->ActiveSelf());
}

} // namespace
