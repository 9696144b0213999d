#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ob::Vector3;
using vehicle_test::Press;

// The kerb stands where the world says, as an L with a square corner: rays find its top at kerb
// height on both blocks, the ground on the pad beside them, and nothing beyond the corner.
TEST(TestWorldKerbTest, TheKerbIsAnLWithASquareCornerOnItsOwnPad) {
    vehicle_test::Drive d;
    const TestWorld& w = d.world;
    auto top = [](const Vector3& at) {
        ob::RaycastHit hit;
        return ob::Physics::Raycast(at + Vector3(0.0f, 5.0f, 0.0f), {0.0f, -1.0f, 0.0f}, hit, 10.0f) ? hit.point.y
                                                                                                     : -1.0f;
    };
    const float inside = 0.05f;
    struct Probe {
        Vector3 offset; // from the outer corner
        float height;
    };
    const Probe probes[] = {
        {{-inside, 0.0f, -inside}, TestWorld::KerbHeight},                         // the corner itself
        {{-TestWorld::KerbLength + inside, 0.0f, -inside}, TestWorld::KerbHeight}, // the cross block's far end
        {{-inside, 0.0f, -TestWorld::KerbLength}, TestWorld::KerbHeight},          // the side block's far end
        {{inside, 0.0f, -inside}, 0.0f},                                           // just outside the corner
        {{-inside, 0.0f, inside}, 0.0f},
        {{-1.0f, 0.0f, -1.0f}, 0.0f}, // inside the L
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.offset.x << ", " << p.offset.z);
        // Box edges are rounded by a few millimetres of collision margin.
        EXPECT_NEAR(top(w.kerbCorner + p.offset), p.height, 5e-3f);
    }
    // Clear of the strips: no car on them comes near.
    EXPECT_LT(w.kerbCorner.z + TestWorld::KerbWidth, w.asphaltStart.z - 300.0f);
}

// A car driven at the kerb climbs it with its wheels and drives on, the body lifted on the way.
TEST(TestWorldKerbTest, ACarClimbsTheKerbOnItsWheels) {
    vehicle_test::Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.kerbStart);
    ASSERT_NE(car, nullptr);
    d.Run(1.0f);
    const float rest = car->GetTransform()->GetPosition().y;
    Press(0.6f);
    float highest = rest;
    const float beyond = d.world.kerbCorner.z + 4.0f;
    d.RunUntil(12.0f, [&] {
        highest = std::max(highest, car->GetTransform()->GetPosition().y);
        return car->GetTransform()->GetPosition().z > beyond;
    });
    EXPECT_GT(car->GetTransform()->GetPosition().z, beyond) << "the car got over the kerb";
    EXPECT_GT(highest - rest, 0.05f) << "the kerb lifted the car";
    EXPECT_GT(ob::Vec3::Dot(car->GetTransform()->Up(), ob::Vec3::Up()), 0.9f) << "and it stayed upright";
}

} // namespace
