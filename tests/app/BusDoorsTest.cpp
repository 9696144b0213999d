/*
 * Drives the bus's passenger doors through the real game setup and measures how far their leaves
 * turn. The fixture spawns the bus, ticks the engine until its door system is found, and gives
 * helpers that read each group's leaves and compare their rotations with an earlier snapshot.
 * Tests therefore take Poses while the doors are closed, act, Run for a time and then measure with
 * Turned. They cover the button, presses during a swing, damaged groups and a replay's start
 * state.
 */
#include "app/GameSetup.h"
#include "damage/Tavik_DetachablePart.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/physics/Animator.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ob::app {
namespace {

// Seconds per engine tick. Run rounds to whole ticks: 2.0 s is 133.3 steps, so 133 ticks.
constexpr float Step = 0.015f;

// The bus as the game builds it, standing on the test world's road.
class BusDoorsTest : public ::testing::Test {
protected:
    Engine engine;
    Tavik_CarControllerV3* bus = nullptr;
    DoorBusSystem* doors = nullptr;

    // State left by an earlier test goes first, and the game is registered before the world is
    // built and the bus spawned.
    void SetUp() override {
        ResetVehicleState();
        InstallEngineModules(engine, nullptr);
        RegisterGame(engine);
        TestWorld world = TestWorld::Build();
        bus = CarTemplates::Spawn("Paz32054", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(bus, nullptr);
        // The door system is looked up on the bus only after these ticks, since it is found while
        // the bus wakes.
        Run(1.0f);
        doors = bus->bussys.Get();
        ASSERT_NE(doors, nullptr) << "the bus's doors are found at wake";
    }
    void TearDown() override { Layers::Reset(); }

    void Run(float seconds) {
        for (int i = 0; i < std::lround(seconds / Step); ++i) {
            engine.Tick(Step);
        }
    }
    // Keeps the order of the door system's list, so entry i here matches entry i of a Poses
    // snapshot.
    std::vector<Tavik_DetachablePart*> Group(int g) const {
        std::vector<Tavik_DetachablePart*> out;
        for (const Ref<Behaviour>& ref : g == 0 ? doors->InfoDamageGroupOne : doors->InfoDamageGroupTwo) {
            out.push_back(dynamic_cast<Tavik_DetachablePart*>(ref.Get()));
        }
        return out;
    }
    // How far (degrees) the group's leaves have turned from `closed`, the widest of them.
    static float Turned(const std::vector<Tavik_DetachablePart*>& leaves, const std::vector<Quaternion>& closed) {
        float widest = 0.0f;
        for (size_t i = 0; i < leaves.size(); ++i) {
            const Quaternion now = leaves[i]->GetTransform()->GetLocalRotation();
            // The dot of two unit quaternions is the cosine of half the angle between them: 0.906
            // gives 25 degrees, doubled to 50. The abs treats q and -q as the same rotation, and
            // the min keeps a rounded 1.0000001 out of acos, which would give NaN.
            widest =
                std::max(widest, glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(now, closed[i]))))));
        }
        return widest;
    }
    static std::vector<Quaternion> Poses(const std::vector<Tavik_DetachablePart*>& leaves) {
        std::vector<Quaternion> out;
        for (auto* leaf : leaves) {
            out.push_back(leaf->GetTransform()->GetLocalRotation());
        }
        return out;
    }
};

TEST_F(BusDoorsTest, TheButtonSwingsBothGroupsOpenAndBackClosed) {
    ASSERT_EQ(doors->type, DoorBusSystem::DoorType::Two);
    ASSERT_EQ(Group(0).size(), 2u);
    ASSERT_EQ(Group(1).size(), 2u);
    const auto front = Poses(Group(0)), rear = Poses(Group(1));
    doors->DoorPressButton();
    EXPECT_TRUE(doors->open);
    Run(2.0f);
    EXPECT_GT(Turned(Group(0), front), 50.0f);
    EXPECT_GT(Turned(Group(1), rear), 50.0f);
    EXPECT_TRUE(doors->CheckAnimsFinished());
    doors->DoorPressButton();
    EXPECT_FALSE(doors->open);
    Run(2.0f);
    EXPECT_LT(Turned(Group(0), front), 2.0f);
    EXPECT_LT(Turned(Group(1), rear), 2.0f);
}

TEST_F(BusDoorsTest, APressWhileADoorSwingsDoesNothingButAReplaysCallActs) {
    doors->DoorPressButton();
    // 20 ticks, short enough that the clip is still running for the next check.
    Run(0.3f);
    ASSERT_FALSE(doors->CheckAnimsFinished()) << "the clip's start event marked it playing";
    doors->DoorPressButton();
    EXPECT_TRUE(doors->open) << "ignored while swinging";
    // Unlike the button, this call turns the doors round in the middle of the swing.
    doors->CloseDoor(true);
    EXPECT_FALSE(doors->open);
    Animator* first = doors->Anims[0].Get();
    EXPECT_EQ(first->CurrentState(), "Close");
}

TEST_F(BusDoorsTest, WithTheRearLeafTornOffTheFrontGroupStillCycles) {
    // Both leaves of the second group lose all their strength, not just one.
    for (Tavik_DetachablePart* leaf : Group(1)) {
        leaf->strength = 0.0f;
    }
    // Called by hand because no tick has run since the strengths dropped; the animator is looked
    // at after it.
    EXPECT_TRUE(doors->CheckDamageSecondGroup());
    EXPECT_FALSE(doors->Anims[1]->IsEnabled());
    const auto front = Poses(Group(0));
    doors->DoorPressButton();
    Run(2.0f);
    EXPECT_GT(Turned(Group(0), front), 50.0f);
    EXPECT_FALSE(doors->Anims[1]->IsEnabled()) << "the jammed group stays off";
    doors->DoorPressButton();
    Run(2.0f);
    EXPECT_LT(Turned(Group(0), front), 2.0f);
}

TEST_F(BusDoorsTest, AHardHitWhileOpenLoosensTheDoorsAndTheIconRefreshIsSkippedWithoutAMenu) {
    doors->DoorPressButton();
    Run(2.0f);
    // Capture starts after the opening swing, so the log holds only what the knocks below cause.
    test::LogCapture log;
    // The light knock must come first: after the hard one the leaves are loose already. Together
    // they place the limit between 10 and 20.
    doors->GetDamageFirstGroup(10.0f);
    for (Tavik_DetachablePart* leaf : Group(0)) {
        EXPECT_FALSE(leaf->loosed) << "a light knock";
    }
    doors->GetDamageFirstGroup(20.0f);
    for (Tavik_DetachablePart* leaf : Group(0)) {
        EXPECT_TRUE(leaf->loosed);
    }
    EXPECT_FALSE(doors->Anims[0]->IsEnabled());
    EXPECT_TRUE(doors->CheckDamageFirstGroup());
    bool logged = false;
    for (const test::LogCapture::Line& line : log.Lines()) {
        logged = logged || line.message.find("GoMenu") != std::string::npos;
    }
    EXPECT_TRUE(logged) << "a scene without GoMenu says it skips the icons";
}

TEST_F(BusDoorsTest, AReplayStartPutsTheDoorsOpenWithoutASwing) {
    const auto front = Poses(Group(0));
    doors->ReturnStartStateRecorder(DoorBusSystem::DoorTypeClick::Open);
    EXPECT_TRUE(doors->open);
    // Only 3 ticks, far too few for a swing, which is still running after 20 ticks in the test
    // above.
    Run(0.05f);
    EXPECT_GT(Turned(Group(0), front), 50.0f) << "at the end of the clip at once";
    EXPECT_TRUE(doors->CheckAnimsFinished());
    doors->ReturnStartStateRecorder(DoorBusSystem::DoorTypeClick::Close);
    Run(0.05f);
    EXPECT_LT(Turned(Group(0), front), 2.0f);
}

} // namespace
} // namespace ob::app
