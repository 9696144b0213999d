/*
 * Tests the skinned driver by spawning cars in a test world: first its bones, seat and rest shape,
 * then its motion while the car is driven. The motion test runs in phases that depend on each
 * other: speed up, coast, brake hard, then stand still. The head's place after coasting is the
 * baseline for the lean measured under braking, so the phases cannot be reordered.
 */
#include "vehicle/templates/CarDriver.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double Step = 0.015;

// Gives null when the car has no such child, which is the result expected for every car but the
// Sedan.
ob::Transform* Driver(Tavik_CarControllerV3& car) { return car.GetTransform()->Find("Driver"); }

// The Sedan, the car the replay scenario records, seats a skinned driver of five bones and no bodies
// in its left front seat, drawn at rest exactly as its mesh is laid out; no other catalogue car does.
TEST(CarDriverTest, SedanSeatsASkinnedDriverWithoutBodies) {
    ob::Engine engine;
    ResetVehicleState();
    TestWorld world = TestWorld::Build();
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        Tavik_CarControllerV3* car = CarTemplates::Spawn(name, world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        ob::Transform* driver = Driver(*car);
        if (std::string(name) != "Sedan") {
            EXPECT_EQ(driver, nullptr);
            // The early continue skips the clean-up at the end of the loop, so the car is
            // destroyed here as well.
            ob::DestroyImmediate(car->GetGameObject());
            continue;
        }
        ASSERT_NE(driver, nullptr);
        // Driver and seat are both found directly under the car, so their local positions share
        // one frame and can be compared exactly.
        EXPECT_EQ(driver->GetLocalPosition(), car->GetTransform()->Find("SeatFrontLeft")->GetLocalPosition());
        auto* skin = driver->GetGameObject()->GetComponent<ob::SkinnedMeshRenderer>();
        ASSERT_NE(skin, nullptr);
        // This must stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(skin->bones.size(), CarDriver::BoneNames.size());
        for (size_t i = 0; i < skin->bones.size(); ++i) {
            ASSERT_NE(skin->bones[i].Get(), nullptr);
            EXPECT_EQ(skin->bones[i]->GetGameObject()->GetName(), CarDriver::BoneNames[i]);
            EXPECT_TRUE(skin->bones[i]->IsChildOf(driver));
        }
        EXPECT_EQ(skin->rootBone.Get(), skin->bones[0].Get());
        EXPECT_TRUE(driver->GetGameObject()->GetComponentsInChildren<ob::Rigidbody>(true).empty());
        EXPECT_TRUE(driver->GetGameObject()->GetComponentsInChildren<ob::Collider>(true).empty());
        ob::Mesh baked;
        // At rest each bone's transform should cancel its bind pose, so baking has to return every
        // vertex to its place in the shared mesh, within rounding.
        skin->BakeMesh(baked);
        ASSERT_EQ(baked.vertices.size(), skin->sharedMesh->vertices.size());
        ASSERT_FALSE(baked.vertices.empty());
        for (size_t v = 0; v < baked.vertices.size(); ++v) {
            ASSERT_LT(glm::distance(baked.vertices[v], skin->sharedMesh->vertices[v]), 1e-5f) << "vertex " << v;
        }
        ob::DestroyImmediate(car->GetGameObject());
    }
}

// Braking hard throws the driver's upper body forwards (the head ahead of where it sat); standing,
// the driver settles upright again.
TEST(CarDriverTest, DriverLeansForwardUnderHardBrakingAndSettles) {
    ob::Engine engine;
    ResetVehicleState();
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    ob::Transform* driver = Driver(*car);
    ASSERT_NE(driver, nullptr);
    ob::Transform* head = driver->Find("Driver Pelvis/Driver Spine/Driver Head");
    ASSERT_NE(head, nullptr);
    // Measured in the car's own frame, so the car's travel and pitch don't count as movement of
    // the head.
    const auto headInCar = [&] { return car->GetTransform()->InverseTransformPoint(head->GetPosition()); };
    car->externalController = true;
    // Full throttle for at most 200 steps, which is 3 seconds, ending early at a speed of 50. The
    // check after the loop accepts anything above 40, so a slow car fails there and not in the
    // lean test.
    for (int i = 0; i < 200 && car->speed < 50.0f; ++i) {
        car->throttleInput = 1.0f;
        engine.Tick(Step);
    }
    ASSERT_GT(car->speed, 40.0f);
    // Coasts for 60 steps, or 0.9 seconds, so that the baseline is not taken under full throttle.
    for (int i = 0; i < 60; ++i) {
        car->throttleInput = 0.0f;
        engine.Tick(Step);
    }
    const ob::Vector3 cruising = headInCar();
    // Starting from zero and keeping the maximum records the forward peak over 0.6 seconds of
    // braking, even if the head has swung back by the last step.
    float furthest = 0.0f;
    for (int i = 0; i < 40; ++i) {
        car->brakeInput = 1.0f;
        engine.Tick(Step);
        furthest = std::max(furthest, headInCar().z - cruising.z);
    }
    EXPECT_GT(furthest, 0.05f) << "metres the head went forwards";
    // Keeps the brake on for another 6 seconds, time for the car to stop and the lean to die away.
    for (int i = 0; i < 400; ++i) {
        car->brakeInput = 1.0f;
        engine.Tick(Step);
    }
    EXPECT_LT(car->speed, 1.0f);
    // The path used to find the head makes its parent the spine bone, whose upright pose is the
    // identity rotation.
    const ob::Transform* spine = head->GetParent();
    EXPECT_LT(ob::Quat::Angle(spine->GetLocalRotation(), ob::Quat::Identity()), 1.0f) << "degrees off upright";
}

} // namespace
