/*
 * Puts dummies on the drive world's asphalt and tests them against the surface and a real car. Two
 * placers, one for the hand-built dummy and one for the game's template, take their pose from
 * GetSurfaceSpawnPose, and the standing and knock-over tests run with both. The last test needs no
 * dummy: it asks ManController which velocity a car brings to a contact point, live and in replay.
 * The controllers' static list is reset before and after each test.
 */
#include "DummyFixture.h"

#include "occupants/DummySetup.h"
#include "occupants/OccupantTemplates.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Resources.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/DriveFixture.h"

#include <functional>

#include <gtest/gtest.h>

namespace occupants_test {
namespace {

using ob::Vector3;

class DummyInWorldTest : public ::testing::Test {
protected:
    vehicle_test::Drive drive;

    void SetUp() override { ManController::ResetControllers(); }
    // Runs before the drive member is destroyed, so the static lists are cleared while the world
    // still exists.
    void TearDown() override {
        ManController::ResetControllers();
        ob::ComponentRegistry::Reset();
    }

    // A dummy placed the spawner's way on the asphalt at `offset` from the cars' start, facing -Z.
    Dummy Place(const Vector3& offset) {
        // Built inactive and 3 m up, because the pose can be worked out only once the controller
        // exists. Activation comes last, so the controller wakes at its final place.
        Dummy d = BuildDummy(
            drive.world.asphaltStart + Vector3(0.0f, 3.0f, 0.0f), [](Dummy&) {}, false);
        Vector3 position(0.0f);
        ob::Quaternion rotation = ob::Quat::Identity();
        d.man->GetSurfaceSpawnPose(drive.world.asphaltStart + offset, ob::Vec3::Up(), ob::Vec3::Back(), position,
                                   rotation);
        d.root->GetTransform()->SetPositionAndRotation(position, rotation);
        d.root->SetActive(true);
        return d;
    }

    // The game's crash-test dummy template, placed on the asphalt the same way.
    Dummy PlaceTemplate(const Vector3& offset) {
        // On failure this is returned with null pointers, which is why the tests assert on man,
        // standing and foot before using them.
        Dummy d;
        RegisterDummyComponents();
        ob::OccupantTemplates::RegisterBuiltIn();
        std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::CrashTestDummyPath);
        if (prefab == nullptr || prefab->Root()->GetComponent<ManController>() == nullptr) {
            ADD_FAILURE() << "no dummy template with its controller";
            return d;
        }
        Vector3 position(0.0f);
        ob::Quaternion rotation = ob::Quat::Identity();
        // The prefab's own controller works out the pose, so the copy can be created right at its
        // final place. Only the members filled below are usable: torso stays null and
        // boneColliders stays empty.
        prefab->Root()->GetComponent<ManController>()->GetSurfaceSpawnPose(
            drive.world.asphaltStart + offset, ob::Vec3::Up(), ob::Vec3::Back(), position, rotation);
        d.root = ob::Instantiate(prefab->Root(), position, rotation);
        d.man = d.root->GetComponent<ManController>();
        d.standing = d.man->StandingBody();
        d.foot = d.man->footSupport.Get();
        for (const auto& body : d.man->ragdollBodies) {
            d.bones.push_back(body.Get());
        }
        return d;
    }

    using Placer = std::function<Dummy(DummyInWorldTest&, const Vector3&)>;
    // Pointers to member functions are held as std::function with the fixture as first argument,
    // hence the calls with *this.
    static std::vector<std::pair<const char*, Placer>> Placers() {
        return {{"test dummy", &DummyInWorldTest::Place},
                {"crash-test dummy template", &DummyInWorldTest::PlaceTemplate}};
    }
};

TEST_F(DummyInWorldTest, StandsAloneForTenSeconds) {
    for (const auto& [name, place] : Placers()) {
        SCOPED_TRACE(name);
        Dummy d = place(*this, Vector3(3.0f, 0.0f, 5.0f));
        ASSERT_NE(d.man, nullptr);
        ASSERT_NE(d.standing, nullptr);
        ASSERT_NE(d.foot, nullptr);
        const Vector3 start = d.root->GetTransform()->GetPosition();
        drive.Run(10.0f);
        EXPECT_TRUE(d.man->IsStanding());
        EXPECT_TRUE(d.man->hasSupport);
        EXPECT_GT(UpDot(d), 0.999f);
        const Vector3 moved = d.root->GetTransform()->GetPosition() - start;
        EXPECT_LT(ob::Vec3::Magnitude(Vector3(moved.x, 0.0f, moved.z)), 0.01f);
        // The spawn pose holds the foot SpawnClearance above the surface, so the dummy must settle
        // by that much and no further.
        EXPECT_NEAR(moved.y, -ManController::SpawnClearance, 0.01f);
        // Removed so that the next placer finds the same spot free.
        ob::DestroyImmediate(d.root);
    }
}

TEST_F(DummyInWorldTest, ASedanAt30KmhKnocksItOver) {
    const std::vector<std::pair<const char*, Placer>> placers = Placers();
    for (size_t lane = 0; lane < placers.size(); ++lane) {
        SCOPED_TRACE(placers[lane].first);
        // Nothing is removed between rounds, so each dummy and its car get a lane of their own: x
        // = 0 for the first, 6 m for the second.
        const Vector3 across(6.0f * static_cast<float>(lane), 0.0f, 0.0f);
        Dummy d = placers[lane].second(*this, across + Vector3(0.0f, 0.0f, 14.0f));
        ASSERT_NE(d.man, nullptr);
        Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart + across);
        ASSERT_NE(car, nullptr);
        drive.Run(0.5f);
        ob::Rigidbody* body = car->rigid.Get();
        ASSERT_NE(body, nullptr);
        // Checked after the half second of settling, so that a later fall can be put down to the
        // car.
        ASSERT_TRUE(d.man->IsStanding());
        // 30 km/h is 8.33 m/s, which covers the 14 m to the dummy in about 1.7 s, well within the
        // 4 s limit.
        body->SetVelocity(Vector3(0.0f, 0.0f, 30.0f / 3.6f));
        vehicle_test::Press(0.4f);
        float speedAtHit = 0.0f;
        const float took = drive.RunUntil(4.0f, [&] {
            // Updated before the fall is tested, so it ends as the speed at the moment the fall is
            // first seen.
            speedAtHit = ob::Vec3::Magnitude(body->GetVelocity()) * 3.6f;
            return !d.man->IsStanding();
        });
        // Placed before the assertion, so the input changes even if the test stops there.
        vehicle_test::Press(0.0f, 1.0f);
        ASSERT_LT(took, 4.0f) << "the car never knocked it over";
        EXPECT_GT(speedAtHit, 25.0f) << "km/h";
        EXPECT_TRUE(d.standing->IsKinematic());
        // The ragdoll is thrown ahead of the car.
        drive.Run(0.2f);
        float fastest = 0.0f;
        for (ob::Rigidbody* bone : d.bones) {
            fastest = std::max(fastest, bone->GetVelocity().z);
        }
        EXPECT_GT(fastest, 3.0f);
    }
}

TEST_F(DummyInWorldTest, AReplayedCarHitsWithItsRecordedMotion) {
    Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart);
    ASSERT_NE(car, nullptr);
    drive.Run(0.5f);
    ob::Rigidbody* body = car->rigid.Get();
    ASSERT_NE(body, nullptr);
    // Motion left from settling is removed, so the live reading must be close to zero.
    body->SetVelocity(Vector3(0.0f));
    body->SetAngularVelocity(Vector3(0.0f));
    // One metre along x from the centre of mass, which makes r = (1, 0, 0) in the sum below.
    const Vector3 point = body->GetWorldCenterOfMass() + Vector3(1.0f, 0.0f, 0.0f);
    EXPECT_LT(ob::Vec3::Magnitude(ManController::GetIncomingVelocity(*body, point)), 1e-3f) << "live: its own velocity";
    // A depth above zero makes the controller read the recorded velocities instead of the body's
    // own. With 2 m/s along z and the spin's -1 m/s, the point moves at 1 m/s along z.
    car->ReplayDepth = 1;
    car->ReplayVelocity = Vector3(0.0f, 0.0f, 2.0f);
    car->ReplayAngularVelocity = Vector3(0.0f, 1.0f, 0.0f);
    // The recorded spin adds ω × r at the point: (0, 1, 0) × (1, 0, 0) = (0, 0, -1).
    EXPECT_NEAR(ob::Vec3::Distance(ManController::GetIncomingVelocity(*body, point), Vector3(0.0f, 0.0f, 1.0f)), 0.0f,
                1e-4f);
    car->ReplayDepth = 0;
}

} // namespace
} // namespace occupants_test
