#include "ReplayPlayerFixture.h"

#include "occupants/OccupantTemplates.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "platform/core/Resources.h"
#include "platform/physics/Rigidbody.h"

namespace {

using Player = Tavik_ReplayData::VehiclePlayer;

class ReplayPlayerFreezeTest : public replay_player_test::ReplayPlayerFixture {};

// The frozen car keeps a kinematic main body that reports contacts, so a live car can hit it: the
// contact reaches the recorder driving the replay, from the main body only, and the frozen car
// does not move. Its wheels and parts collide with nothing.
TEST_F(ReplayPlayerFreezeTest, FrozenCarTakesAContactFromALiveCarOnItsMainBodyOnly) {
    RecordedCar parked = SpawnSedan();
    auto data = Record({parked}, 0.3);
    RecordedCar live = SpawnSedan(ob::Vector3(0.0f, 0.0f, -9.0f));
    auto player = std::make_unique<Player>(data->Vehicles[0], parked.recorder, true);
    ob::Rigidbody* main = parked.car->rigid.Get();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsKinematic());
    EXPECT_TRUE(main->GetDetectCollisions());
    for (ob::Rigidbody* body : parked.car->GetGameObject()->GetComponentsInChildren<ob::Rigidbody>(true)) {
        if (body != main) {
            EXPECT_FALSE(body->GetDetectCollisions()) << body->GetName();
            EXPECT_TRUE(body->IsKinematic()) << body->GetName();
        }
    }
    player->Apply(0.3f, false);
    const ob::Vector3 shown = main->GetPosition();
    live.car->externalController = true;
    const ob::Vector3 start = live.car->GetTransform()->GetPosition();
    for (int i = 0; i < 400 && parked.recorder->offeredBodies.empty(); ++i) {
        live.car->throttleInput = 1.0f;
        player->Apply(0.3f, false);
        engine.Tick(Step);
    }
    ASSERT_FALSE(parked.recorder->offeredBodies.empty()) << "the live car never reached the frozen one";
    EXPECT_GT(glm::distance(live.car->GetTransform()->GetPosition(), start), 2.0f) << "it drove into it";
    for (const ob::Ref<ob::Rigidbody>& body : parked.recorder->offeredBodies) {
        EXPECT_EQ(body.Get(), main);
    }
    EXPECT_LT(glm::distance(main->GetPosition(), shown), 1e-4f) << "the frozen car was pushed";
    player->Dispose(false);
}

// Without an interruptible replay the frozen car has no recorder to offer contacts to: a live car
// that hits it is damaged, the frozen car's contact is dropped and it stays replay-driven.
TEST_F(ReplayPlayerFreezeTest, ContactOnAFrozenCarWithoutItsRecorderIsDropped) {
    RecordedCar parked = SpawnSedan();
    auto data = Record({parked}, 0.3);
    RecordedCar live = SpawnSedan(ob::Vector3(0.0f, 0.0f, -9.0f));
    auto player = std::make_unique<Player>(data->Vehicles[0], parked.recorder, false);
    EXPECT_EQ(parked.car->recorderNpc.Get(), nullptr);
    live.car->externalController = true;
    const ob::Vector3 start = live.car->GetTransform()->GetPosition();
    for (int i = 0; i < 400 && live.car->allDamage <= 0.0f; ++i) {
        live.car->throttleInput = 1.0f;
        player->Apply(0.3f, false);
        engine.Tick(Step);
    }
    ASSERT_GT(live.car->allDamage, 0.0f) << "the live car never hit the frozen one";
    EXPECT_GT(glm::distance(live.car->GetTransform()->GetPosition(), start), 2.0f) << "it drove into it";
    EXPECT_TRUE(parked.recorder->offeredBodies.empty());
    EXPECT_EQ(parked.car->ReplayDepth, 1);
    player->Dispose(false);
}

// Occupants inside the car's own hierarchy ride in the frozen car and outlive the replay; one
// seated in the car from outside its hierarchy that the recording does not hold is removed and does
// not come back.
TEST_F(ReplayPlayerFreezeTest, OccupantsInsideTheCarStayAndForeignOnesTheRecordingLacksGo) {
    RegisterOccupantComponents();
    RecordedCar rig = SpawnSedan();
    auto data = Record({rig}, 0.3);
    auto prefab = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::FrontOccupantPath);
    ASSERT_NE(prefab, nullptr);
    ob::Transform* carTransform = rig.car->GetTransform();
    ob::GameObject* inside =
        ob::Instantiate(prefab->Root(), carTransform->TransformPoint(ob::Vector3(0.4f, 0.4f, 0.2f)),
                        carTransform->GetRotation(), carTransform);
    ob::GameObject* outside = ob::Instantiate(
        prefab->Root(), carTransform->TransformPoint(ob::Vector3(6.0f, 0.4f, 0.0f)), carTransform->GetRotation());
    outside->GetComponent<SeatScript>()->vehicle = rig.car;
    engine.Tick(Step);
    ASSERT_EQ(inside->GetComponent<SeatScript>()->vehicle.Get(), rig.car);
    ob::Ref<ob::GameObject> insideRef(inside);
    ob::Ref<ob::GameObject> outsideRef(outside);

    auto player = std::make_unique<Player>(data->Vehicles[0], rig.recorder, false);
    engine.Tick(Step);
    EXPECT_EQ(outsideRef.Get(), nullptr) << "the foreign occupant rides a car that is not shown";
    ASSERT_NE(insideRef.Get(), nullptr);
    EXPECT_TRUE(insideRef->ActiveInHierarchy());
    player->Apply(0.15f, false);
    engine.Tick(Step);
    player->Dispose(false);
    engine.Tick(Step);
    ASSERT_NE(insideRef.Get(), nullptr);
    EXPECT_TRUE(insideRef->ActiveInHierarchy());
    EXPECT_TRUE(insideRef->GetComponent<SeatScript>()->IsEnabled());
    EXPECT_EQ(outsideRef.Get(), nullptr);
}

} // namespace
