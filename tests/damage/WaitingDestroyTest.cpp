/*
 * Follows loose car parts from the moment their removal is armed until they are gone.
 * DestroyDetachedPart starts a countdown in real time and enters the part in the detachedParts
 * list of the given car, and the tests watch both sides: the list, and an ob::Ref that turns false
 * once the object is destroyed. A part can go by its countdown, with its owner, or with the scene.
 * Destruction and countdowns take effect while the engine ticks, so each check comes after at
 * least one tick. The last test builds its own engine because it has to change scenes.
 */
#include "damage/WaitingDestroy.h"
#include "damage/Tavik_CarDamage.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "SedanDamageFixture.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames of real time; long frames keep the 80-second countdown short to drive.
constexpr double Frame = 0.25;

// Adds a second car to the sedan fixture, so that tests can tell the owner's debris from that of
// another car.
class WaitingDestroyTest : public SedanDamageFixture {
protected:
    Tavik_CarControllerV3* otherCar = nullptr;

    // A failed ASSERT in the base SetUp leaves just that function, so the failure is checked here
    // before the world is used.
    void SetUp() override {
        SedanDamageFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        otherCar = CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(6.0f, 0.7f, 0.0f));
        ASSERT_NE(otherCar, nullptr);
        engine.Tick(Frame);
    }
    // One test ends with a time scale of 0, so the normal scale is put back after each test.
    void TearDown() override { ob::Time::SetTimeScale(1.0f); }

    // A loose piece lying beside the car, its lifetime not yet armed.
    WaitingDestroy* Debris(const char* name) {
        ob::GameObject* piece = ob::GameObject::Create(name);
        piece->GetTransform()->SetPosition(world.asphaltStart + ob::Vector3(3.0f, 0.5f, 0.0f));
        return piece->AddComponent<WaitingDestroy>();
    }
    // Runs whole frames and rounds up: 0.6 s takes three frames, or 0.75 s. The small margin keeps
    // a rounding error in the sum from adding a frame.
    void Run(double seconds) {
        for (double t = 0.0; t < seconds - 1e-9; t += Frame) {
            engine.Tick(Frame);
        }
    }
};

TEST_F(WaitingDestroyTest, TypeIsRegisteredByName) {
    EXPECT_NE(ob::ComponentRegistry::Find("WaitingDestroy"), nullptr);
}

TEST_F(WaitingDestroyTest, LifetimeIsRealTimeWhateverTheTimeScale) {
    // At scale 0 game time stands still, so a countdown that used it would not end.
    for (float scale : {1.0f, 0.1f, 0.0f}) {
        SCOPED_TRACE(scale);
        ob::Time::SetTimeScale(scale);
        WaitingDestroy* debris = Debris("bumper");
        ob::Ref<ob::GameObject> alive(debris->GetGameObject());
        debris->DestroyDetachedPart(car);
        EXPECT_TRUE(debris->WaitDestroy);
        const double gameStart = ob::Time::GameTimeAsDouble();
        // Stops one second before the end of the lifetime. The run of 2 s further down passes it
        // by one second, which pins the lifetime from both sides.
        Run(WaitingDestroy::DetachedPartLifetime - 1.0);
        ASSERT_TRUE(alive) << "removed early";
        EXPECT_TRUE(debris->WaitDestroy);
        // Proves that the scale was in force: at 0.1 and 79 s of real time, game time may advance
        // by 7.9 s plus 1 s of slack.
        EXPECT_LE(ob::Time::GameTimeAsDouble() - gameStart, (WaitingDestroy::DetachedPartLifetime - 1.0) * scale + 1.0);
        Run(2.0);
        EXPECT_FALSE(alive) << "slow or stopped time stretched the lifetime";
        EXPECT_TRUE(car->detachedParts.empty()) << "removed debris stays registered";
    }
}

TEST_F(WaitingDestroyTest, ReArmingRestartsTheCountdownAndMovesTheEntryBetweenCars) {
    WaitingDestroy* debris = Debris("door");
    ob::Ref<ob::GameObject> alive(debris->GetGameObject());
    debris->DestroyDetachedPart(car);
    Run(50.0);
    // Arming again at 50 s must restart the 80 s and must not add a second entry. After another 50
    // s the first countdown would have run out, so a living part proves the restart.
    debris->DestroyDetachedPart(car);
    ASSERT_EQ(car->detachedParts.size(), 1u);
    EXPECT_EQ(car->detachedParts[0], ob::Ref<DetachedPartBase>(debris));
    Run(50.0);
    ASSERT_TRUE(alive) << "re-arming did not restart the lifetime";

    // Arming for another car moves the entry: the old list is emptied and the owner changes.
    // Destroying the first car afterwards must leave the part alone.
    debris->DestroyDetachedPart(otherCar);
    EXPECT_TRUE(car->detachedParts.empty());
    ASSERT_EQ(otherCar->detachedParts.size(), 1u);
    EXPECT_EQ(debris->owner, ob::Ref<Tavik_CarControllerV3>(otherCar));

    ob::Destroy(car->GetGameObject());
    engine.Tick(Frame);
    EXPECT_TRUE(alive) << "a car took debris it no longer owns";
}

TEST_F(WaitingDestroyTest, DestroyingTheOwnerRemovesItsDebrisAtOnce) {
    std::vector<ob::Ref<ob::GameObject>> pieces;
    for (const char* name : {"hood", "mirror", "wheel copy"}) {
        WaitingDestroy* debris = Debris(name);
        debris->DestroyDetachedPart(car);
        pieces.emplace_back(debris->GetGameObject());
    }
    WaitingDestroy* foreign = Debris("other car's door");
    foreign->DestroyDetachedPart(otherCar);
    ob::Ref<ob::GameObject> foreignAlive(foreign->GetGameObject());
    // A piece destroyed by other means leaves the registry.
    ob::Destroy(pieces[1].Get());
    engine.Tick(Frame);
    EXPECT_EQ(car->detachedParts.size(), 2u);

    ob::Destroy(car->GetGameObject());
    engine.Tick(Frame);
    // Includes the mirror destroyed earlier. The door of the other car must survive with its entry
    // in place.
    for (const auto& piece : pieces) {
        EXPECT_FALSE(piece);
    }
    EXPECT_TRUE(foreignAlive);
    EXPECT_EQ(otherCar->detachedParts.size(), 1u);
}

TEST_F(WaitingDestroyTest, CancelledCountdownLeavesTheDebrisForTheTrafficCleanUp) {
    WaitingDestroy* debris = Debris("trunk lid");
    ob::Ref<ob::GameObject> alive(debris->GetGameObject());
    debris->DestroyDetachedPart(car);
    Run(10.0);
    debris->CancelDestroy();
    EXPECT_FALSE(debris->WaitDestroy);
    // Runs for longer than a whole lifetime, so a countdown that was merely paused or restarted
    // would show up.
    Run(WaitingDestroy::DetachedPartLifetime + 10.0);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(alive->ActiveSelf());
    EXPECT_FALSE(debris->WaitDestroy);
    EXPECT_EQ(car->detachedParts.size(), 1u) << "cancelling keeps the debris the car's";
}

TEST_F(WaitingDestroyTest, RemoveObjectTakesAComponentsObjectAndWithoutAStoreDestroysIt) {
    // The destruction expected below holds for the case where replay retains nothing, so that is
    // checked first.
    ASSERT_FALSE(Tavik_ReplayHooks::IsRetained());
    WaitingDestroy* timer = Debris("timer");
    ob::GameObject* target = ob::GameObject::Create("glass shard");
    auto* marker = target->AddComponent<WaitingDestroy>();
    ob::Ref<ob::GameObject> alive(target);
    // The argument is a component, yet its whole object must go: it is inactive at once and
    // destroyed after the next tick.
    timer->RemoveObject(marker);
    EXPECT_FALSE(target->ActiveSelf());
    engine.Tick(Frame);
    EXPECT_FALSE(alive);

    ob::GameObject* delayed = ob::GameObject::Create("wiper");
    ob::Ref<ob::GameObject> delayedAlive(delayed);
    timer->DestroyDelay(delayed, 5.0f);
    // Checks at 4 s and at 6 s enclose the delay of 5 s.
    Run(4.0);
    EXPECT_TRUE(delayedAlive);
    Run(2.0);
    EXPECT_FALSE(delayedAlive);
}

TEST(WaitingDestroySceneTest, DebrisGoesWithTheSceneItsCarLeaves) {
    ob::Engine engine;
    ResetVehicleState();
    RegisterDamageComponents();
    ob::SceneManager& scenes = engine.Scenes();
    scenes.RegisterScene("Street", [](ob::Scene&) { TestWorld::Build(); });
    scenes.RegisterScene("Elsewhere", [](ob::Scene& scene) { scene.CreateGameObject("Nothing"); });
    scenes.LoadScene("Street");
    engine.Tick(Frame);
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", {0.0f, 0.7f, 0.0f});
    ASSERT_NE(car, nullptr);
    std::vector<ob::Ref<ob::GameObject>> pieces;
    for (const char* name : {"hood", "door"}) {
        auto* debris = ob::GameObject::Create(name)->AddComponent<WaitingDestroy>();
        debris->DestroyDetachedPart(car);
        pieces.emplace_back(debris->GetGameObject());
    }
    engine.Tick(Frame);
    scenes.LoadScene("Elsewhere");
    // Gives the scene change a few frames to finish, because the load and the removal of the old
    // objects need not be done within one tick.
    for (int i = 0; i < 4; ++i) {
        engine.Tick(Frame);
    }
    ASSERT_EQ(scenes.GetActiveScene()->GetName(), "Elsewhere");
    for (const auto& piece : pieces) {
        EXPECT_FALSE(piece);
    }
}

} // namespace
