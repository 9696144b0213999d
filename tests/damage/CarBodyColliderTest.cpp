/*
 * Spawns built-in cars in a test world and checks the convex mesh that serves as the body's
 * collision shape. One test builds each car twice, turns the second back into a car made of plain
 * boxes using the car's own JSON data, and compares the mass properties of the two after a shared
 * step. The other drives a Sedan into a wall and compares the cooked collision vertices with the
 * undeformed ones, index by index. Both run on a fixture that resets vehicle state and registers
 * the damage components before a car is spawned.
 */
#include "damage/Tavik_CarDamage.h"
#include "damage/TriangleCracker.h"

#include "core/GameState.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/rotal/CylinderCaster.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using ob::Vector3;

// Seconds per tick; the tick counts below are durations in this unit, so 40 ticks are 0.6 s.
constexpr float Step = 0.015f;

class CarBodyColliderTest : public ::testing::Test {
protected:
    // Declared before the world, so it is constructed first and destroyed last.
    ob::Engine engine;
    TestWorld world;

    void SetUp() override {
        ResetVehicleState();
        RegisterDamageComponents();
        world = TestWorld::Build();
    }

    // Takes a point on the ground and spawns 0.7 above it, so the car drops onto its wheels during
    // the first ticks.
    Tavik_CarControllerV3* Spawn(const char* name, const Vector3& at) {
        return CarTemplates::Spawn(name, at + Vector3(0.0f, 0.7f, 0.0f));
    }
    // Looks the shell up by its path below the car's root; null when the child or its mesh
    // collider is absent.
    static ob::MeshCollider* BodyCollider(Tavik_CarControllerV3& car) {
        ob::Transform* shell = car.GetTransform()->Find("Body/BodyCollider");
        return shell != nullptr ? shell->GetGameObject()->GetComponent<ob::MeshCollider>() : nullptr;
    }
    // The body's inertia about its centre of mass, as a matrix in the body's axes.
    static ob::Matrix3x3 Inertia(const ob::Rigidbody& body) {
        const ob::Matrix3x3 axes = glm::mat3_cast(body.GetInertiaTensorRotation());
        const Vector3 moments = body.GetInertiaTensor();
        // Rotates the diagonal of principal moments back into body axes (R * D * R^T). Two bodies
        // can then be compared entry by entry even if their principal axes come in another order
        // or sign.
        return axes * ob::Matrix3x3(moments.x, 0.0f, 0.0f, 0.0f, moments.y, 0.0f, 0.0f, 0.0f, moments.z) *
               glm::transpose(axes);
    }
};

// Every car carries a low-poly convex shell on its layer in place of its lower body box; the wheels'
// probes never see it, and the car turns as its data's boxes make it turn.
TEST_F(CarBodyColliderTest, EveryCarHasAConvexShellThatLeavesItsHandlingAlone) {
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        Tavik_CarControllerV3* car = Spawn(name, world.asphaltStart);
        // Ten units to the side, so the two cars stand on the same surface without touching.
        Tavik_CarControllerV3* boxesOnly = Spawn(name, world.asphaltStart + Vector3(10.0f, 0.0f, 0.0f));
        ASSERT_NE(car, nullptr);
        ASSERT_NE(boxesOnly, nullptr);
        ob::MeshCollider* shell = BodyCollider(*car);
        ASSERT_NE(shell, nullptr);
        EXPECT_TRUE(shell->IsConvex());
        EXPECT_FALSE(shell->IsTrigger());
        EXPECT_EQ(shell->GetGameObject()->GetLayer(), car->GetGameObject()->GetLayer());
        ASSERT_TRUE(shell->GetMesh());
        EXPECT_GE(shell->GetMesh()->positions.size(), 60u) << "vertices across every face for a dent to move";
        EXPECT_LE(shell->GetMesh()->positions.size(), 400u);

        // The same car with its lower body box back in place of the shell.
        const nlohmann::json data =
            nlohmann::json::parse(*ob::EmbeddedAssets::Find(std::string("vehicle/cars/") + name + ".json"));
        const nlohmann::json& lower = data["body"]["colliders"][0];
        // The parent has to be fetched before the shell is destroyed, because it is reached
        // through the shell. The box goes on that same object, so the JSON centre and size apply
        // in the body's local axes.
        ob::GameObject* bodyObject = BodyCollider(*boxesOnly)->GetTransform()->GetParent()->GetGameObject();
        ob::DestroyImmediate(BodyCollider(*boxesOnly)->GetGameObject());
        auto* box = bodyObject->AddComponent<ob::BoxCollider>();
        box->SetCenter(
            {lower["center"][0].get<float>(), lower["center"][1].get<float>(), lower["center"][2].get<float>()});
        box->SetSize({lower["size"][0].get<float>(), lower["size"][1].get<float>(), lower["size"][2].get<float>()});
        // The window panes ride in the body for their contacts only, as the shell does.
        for (ob::MeshCollider* pane : boxesOnly->GetGameObject()->GetComponentsInChildren<ob::MeshCollider>()) {
            // The cracker component is what tells a pane from the car's other mesh colliders. The
            // pane's collider goes, its object stays.
            if (pane->GetGameObject()->GetComponent<TriangleCracker>() != nullptr) {
                ob::DestroyImmediate(pane);
            }
        }
        // So do the seats' thin colliders.
        if (ob::Transform* interior = boxesOnly->GetTransform()->Find("Cabin Interior")) {
            ob::DestroyImmediate(interior->GetGameObject());
        }
        // Comes after the swap and the removals, so the tensor is worked out from the final set of
        // colliders.
        boxesOnly->rigid->ResetInertiaTensor();
        engine.Tick(Step);
        const ob::Matrix3x3 expected = Inertia(*boxesOnly->rigid);
        const ob::Matrix3x3 actual = Inertia(*car->rigid);
        // The tolerance is relative to the largest diagonal entry: with 2000 there, each entry may
        // differ by 2. Off-diagonal entries can be near zero, so a tolerance relative to
        // themselves would be uselessly tight.
        const float scale = std::max({expected[0][0], expected[1][1], expected[2][2]});
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(actual[c][r], expected[c][r], 1e-3f * scale) << c << "," << r;
            }
        }
        EXPECT_EQ(car->rigid->GetCenterOfMass(), boxesOnly->rigid->GetCenterOfMass());

        for (auto* wheel : car->GetGameObject()->GetComponentsInChildren<Plorin::Rotal::RotalCollider>()) {
            auto* probe = wheel->GetGameObject()->GetComponentInChildren<Plorin::Rotal::CylinderCaster>();
            ASSERT_NE(probe, nullptr);
            auto* probeShape = probe->GetGameObject()->GetComponent<ob::MeshCollider>();
            EXPECT_TRUE(ob::Physics::GetIgnoreCollision(probeShape, shell)) << wheel->GetGameObject()->GetName();
        }
        // Both cars go at once, since the next name is spawned at the same two places.
        ob::DestroyImmediate(car->GetGameObject());
        ob::DestroyImmediate(boxesOnly->GetGameObject());
    }
}

// A head-on hit dents the shell's front and cooks it again; its rear stays, and the car still stands
// on wheels whose probes never stopped at the shell.
TEST_F(CarBodyColliderTest, HeadOnWallHitDentsTheShellsFront) {
    Tavik_CarControllerV3* car = Spawn("Sedan", world.wallFace - Vector3(0.0f, 0.0f, 8.0f));
    ASSERT_NE(car, nullptr);
    // 0.6 s for the car to drop and settle before it is launched.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
    ob::MeshCollider* shell = BodyCollider(*car);
    ASSERT_NE(shell, nullptr);
    DamageGeometry* geometry = damage->meshes->FindCollider(*shell);
    ASSERT_NE(geometry, nullptr);
    // A copy taken before the hit, as the baseline for every comparison below.
    const std::vector<Vector3> original = geometry->Original;

    // 50 km/h is about 13.9 m/s, so the 8 m to the wall take at most some 39 ticks at that speed.
    // The limit of 200 ends the loop if no damage is ever recorded.
    car->rigid->SetVelocity(car->GetTransform()->Forward() * (50.0f / 3.6f));
    for (int i = 0; i < 200 && car->allDamage == 0.0f; ++i) {
        engine.Tick(Step);
    }
    ASSERT_GT(car->allDamage, 0.0f);
    // Another 1.5 s, so the shape and the wheel contact are read after the impact has played out.
    for (int i = 0; i < 100; ++i) {
        engine.Tick(Step);
    }
    EXPECT_GT(damage->ColliderRebuildCount(), 0);
    const std::vector<Vector3>& cooked = shell->GetMesh()->positions;
    // Cooking must keep the vertex count, since cooked and original vertices are paired by index.
    ASSERT_EQ(cooked.size(), original.size());
    float frontMoved = 0.0f, rearMoved = 0.0f;
    for (size_t i = 0; i < cooked.size(); ++i) {
        // Splits the shell at z = 1.5 in its own space, with forward as +z: a vertex at 2.0 counts
        // as front, one at exactly 1.5 as rear. The reference lets one line update whichever
        // maximum applies.
        float& largest = original[i].z > 1.5f ? frontMoved : rearMoved;
        largest = std::max(largest, ob::Vec3::Distance(cooked[i], original[i]));
        EXPECT_LE(cooked[i].z, original[i].z + 1e-4f) << "nothing is pushed forwards";
    }
    EXPECT_GT(frontMoved, 0.05f) << "the collider's nose was pushed in";
    // Exact on purpose: a single rear vertex moved by any amount fails the test.
    EXPECT_EQ(rearMoved, 0.0f);
    EXPECT_TRUE(car->isGrounded);
    for (auto* probe : car->GetGameObject()->GetComponentsInChildren<Plorin::Rotal::CylinderCaster>()) {
        EXPECT_EQ(probe->FallbackQueries, 0) << "a probe's nearest hit was the car itself";
    }
}

} // namespace
