/*
 * Tests how impacts and landings bend wheels, wear their mounts and tear them off a real sedan in
 * a running world. A load or an impact lowers the wheel's heal value; at zero, and given enough
 * speed, DetachWheel hides the mounted wheel and releases the loose copy prepared for it as debris
 * of the car. The car's wheelDamage mode decides how far along this path a hit may go. A wheel
 * also follows the body triangle it is bound to and comes off when that is pushed too far. The
 * first test stands apart and checks the triangle weights that such a binding can be built on.
 */
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleImpactMath.h"
#include "damage/WaitingDestroy.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/TestWorld.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"

#include "SedanDamageFixture.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using ob::Vector3;
using WheelMode = Tavik_CarControllerV3::WheelDamage;

constexpr float Step = 0.015f;

// The point the weights pick on triangle abc.
Vector3 Blend(const Vector3& w, const Vector3& a, const Vector3& b, const Vector3& c) {
    // The weights are expected to add up to 1; otherwise the result would drift off the triangle
    // with the distance from the origin.
    return a * w.x + b * w.y + c * w.z;
}

TEST(ClosestTriangleWeightsTest, NearestPointInsideOnEachEdgeAtCornersAndOnFlatTriangles) {
    const Vector3 a(0.0f, 0.0f, 0.0f), b(2.0f, 0.0f, 0.0f), c(0.0f, 0.0f, 2.0f);
    struct Case {
        const char* name;
        Vector3 p, a, b, c;
        Vector3 nearest;
    };
    // The first six cases put the nearest point inside, on each edge and at corners. The last
    // three have no area, where a plain barycentric solution would divide by zero.
    const std::vector<Case> cases = {
        {"inside, above the plane", {0.5f, 3.0f, 0.5f}, a, b, c, {0.5f, 0.0f, 0.5f}},
        {"beyond edge ab", {1.0f, 0.0f, -1.0f}, a, b, c, {1.0f, 0.0f, 0.0f}},
        {"beyond edge ac", {-1.0f, 0.5f, 1.0f}, a, b, c, {0.0f, 0.0f, 1.0f}},
        {"beyond edge bc", {2.0f, 0.0f, 2.0f}, a, b, c, {1.0f, 0.0f, 1.0f}},
        {"past corner b", {3.0f, 0.0f, -1.0f}, a, b, c, {2.0f, 0.0f, 0.0f}},
        {"past corner a", {-1.0f, 0.0f, -1.0f}, a, b, c, {0.0f, 0.0f, 0.0f}},
        {"collinear corners", {1.0f, 1.0f, 0.0f}, a, b, {4.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"two corners in one place", {0.0f, 0.0f, 1.5f}, a, a, c, {0.0f, 0.0f, 1.5f}},
        {"all corners in one place", {1.0f, 1.0f, 1.0f}, b, b, b, b},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Vector3 w = Tavik_CarDamage::ClosestTriangleWeights(test.p, test.a, test.b, test.c);
        EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-5f);
        EXPECT_GE(std::min({w.x, w.y, w.z}), -1e-6f);
        // Compares the blended point and not the weights, because on a triangle without area
        // several sets of weights give the same point.
        const Vector3 got = Blend(w, test.a, test.b, test.c);
        EXPECT_NEAR(glm::length(got - test.nearest), 0.0f, 1e-5f) << got.x << " " << got.y << " " << got.z;
    }
}

// Provides a settled sedan in realistic wheel damage mode and a way to feed it landings with exact
// numbers.
class WheelDamageTest : public SedanDamageFixture {
protected:
    ob::Collider* ground = nullptr;

    void SetUp() override {
        SedanDamageFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Set before the ticks below, after which the car must report the realistic mode. TearDown
        // switches it off again because the settings are shared between tests.
        GameState::Settings().WheelDamage = true;
        // Lets the spawned car settle for 60 · 0.015 = 0.9 s, so that tests do not start while it
        // is still dropping onto its wheels.
        for (int i = 0; i < 60; ++i) {
            engine.Tick(Step);
        }
        ASSERT_EQ(car->wheelDamage, WheelMode::Realistic);
        ob::RaycastHit hit;
        // Cast 3 m to the side of the car so that the ray meets the asphalt and not the car. Land
        // needs this collider as the thing that was hit.
        ASSERT_TRUE(ob::Physics::Raycast(car->GetTransform()->GetPosition() + Vector3(3.0f, 0.0f, 0.0f),
                                         {0.0f, -1.0f, 0.0f}, hit, 10.0f));
        ground = hit.collider.Get();
    }
    void TearDown() override { GameState::Settings().WheelDamage = false; }

    Tavik_WheelCollider* Wheel(bool left) const {
        return (left ? car->FrontLeftWheelCollider : car->FrontRightWheelCollider).Get();
    }
    // A landing of `load` (m/s of the wheel's mass) arriving at `approach` m/s onto the asphalt.
    void Land(Tavik_WheelCollider& wheel, float load, float approach) {
        Plorin::Rotal::RotalCollider* collider = wheel.wheelCollider();
        Plorin::Rotal::WheelHit hit;
        hit.collider = ground;
        hit.point = wheel.GetTransform()->GetPosition() - Vector3(0.0f, collider->radius(), 0.0f);
        hit.normal = {0.0f, 1.0f, 0.0f};
        // Turns the load back into a force: load · mass / step. Multiplied by the step and divided
        // by the mass it gives the load again, whatever mass the wheel carries.
        hit.force = load * collider->sprungMass / ob::Time::FixedDeltaTime();
        // Hands in the wheel's own peak, so repeated calls count as one lasting contact until
        // ResetImpactLoad is called.
        car->ApplyWheelLanding(wheel, hit, {0.0f, -approach, 0.0f}, wheel.peakWheelLoad);
    }
};

TEST_F(WheelDamageTest, EveryWheelHasAHiddenLooseCopyWithItsOwnBody) {
    for (const auto& entry : car->allWheelColliders) {
        Tavik_WheelCollider* wheel = entry.Get();
        ASSERT_NE(wheel, nullptr);
        SCOPED_TRACE(wheel->GetName());
        ob::GameObject* loose = wheel->clonedWheel.Get();
        ob::Rigidbody* body = wheel->rigidDam.Get();
        ASSERT_NE(loose, nullptr);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetGameObject(), loose);
        EXPECT_FALSE(loose->ActiveSelf());
        // As a child of the wheel model the copy moves along with it and is in the right place
        // when it is released.
        EXPECT_TRUE(loose->GetTransform()->IsChildOf(wheel->wheelModel.Get()));
        EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);
        EXPECT_FLOAT_EQ(body->GetDrag(), 0.3f);
        EXPECT_FLOAT_EQ(body->GetAngularDrag(), 0.09f);
        EXPECT_EQ(body->GetInterpolation(), ob::RigidbodyInterpolation::Interpolate);
        EXPECT_EQ(body->GetCollisionDetectionMode(), ob::CollisionDetectionMode::Continuous);
        // The copy is inactive, so the search has to include inactive objects.
        auto* collider = loose->GetComponentInChildren<ob::MeshCollider>(true);
        ASSERT_NE(collider, nullptr);
        // A moving body needs a convex mesh to collide with other meshes.
        EXPECT_TRUE(collider->IsConvex());
        EXPECT_GT(collider->GetMesh()->TriangleCount(), 0u);
        EXPECT_TRUE(damage->IsWheelGeometry(*loose->GetTransform())) << "the loose copy would be dented";
    }
}

TEST_F(WheelDamageTest, OnlyTheRiseOfAContactsPeakWearsTheMount) {
    Tavik_WheelCollider& wheel = *Wheel(true);
    // Clears any peak left from settling, so that the loads below are measured from zero.
    wheel.ResetImpactLoad();
    const float start = wheel.heal;
    // A load of 8 is below the 9 at which wear begins. The 12 that follows costs 2·(12 − 9)² = 18.
    Land(wheel, 8.0f, 30.0f);
    EXPECT_FLOAT_EQ(wheel.heal, start);
    Land(wheel, 12.0f, 30.0f);
    EXPECT_FLOAT_EQ(wheel.heal, start - 18.0f);
    Land(wheel, 12.0f, 30.0f);
    EXPECT_FLOAT_EQ(wheel.heal, start - 18.0f) << "the same peak wore the mount twice";

    // In visual mode landings keep the peak but wear nothing.
    GameState::Settings().WheelDamage = false;
    car->wheelDamage = WheelMode::Visual;
    wheel.ResetImpactLoad();
    Land(wheel, 20.0f, 30.0f);
    // In a wearing mode a load of 20 would have cost 242; here heal keeps its earlier value while
    // the peak is still recorded.
    EXPECT_FLOAT_EQ(wheel.heal, start - 18.0f);
    EXPECT_FLOAT_EQ(wheel.peakWheelLoad, 20.0f);
}

TEST_F(WheelDamageTest, ADeadMountLetsGoOnlyWhenTheLandingIsFastEnough) {
    Tavik_WheelCollider& wheel = *Wheel(true);
    const float breakSpeed = wheel.wheelCollider()->minimumBreakSpeed;
    wheel.heal = 10.0f;
    wheel.ResetImpactLoad();
    // The wear of 242 is far more than the 10 left, and heal must stop at 0. The approach is 1 m/s
    // too slow to break the wheel off.
    Land(wheel, 20.0f, breakSpeed - 1.0f);
    EXPECT_FLOAT_EQ(wheel.heal, 0.0f);
    EXPECT_TRUE(wheel.GetGameObject()->ActiveSelf()) << "a slow landing tore the wheel off";
    EXPECT_FALSE(car->ESPBroken);

    // Without this the second load of 20 would be no new peak and would not be counted as a
    // landing.
    wheel.ResetImpactLoad();
    Land(wheel, 20.0f, breakSpeed + 1.0f);
    EXPECT_FALSE(wheel.GetGameObject()->ActiveSelf());
    EXPECT_TRUE(car->ESPBroken);
}

TEST_F(WheelDamageTest, ATornOffWheelFliesOffAsDebrisOfItsCar) {
    Tavik_WheelCollider& wheel = *Wheel(true);
    ob::GameObject* loose = wheel.clonedWheel.Get();
    ob::Rigidbody* body = wheel.rigidDam.Get();
    // Read before the tear: the loose wheel inherits the car's velocity at this point, and the
    // sideways kick is measured against it.
    const Vector3 carVelocity = car->rigid->GetPointVelocity(wheel.GetTransform()->GetPosition());
    damage->DetachWheel(wheel, 50.0f);
    EXPECT_FALSE(wheel.GetGameObject()->ActiveSelf());
    EXPECT_FALSE(wheel.wheelModel->GetGameObject()->ActiveSelf());
    ASSERT_TRUE(loose->ActiveInHierarchy());
    // The copy must leave the car's hierarchy, or it would go on moving with the car and stay
    // hidden under the disabled wheel model.
    EXPECT_EQ(loose->GetTransform()->GetParent(), nullptr);
    EXPECT_TRUE(car->ESPBroken);
    // 50 · 0.3 = 15, capped at 12, to the car's left.
    const Vector3 kick = body->GetVelocity() - carVelocity;
    EXPECT_NEAR(glm::dot(kick, car->GetTransform()->Right()), -12.0f, 0.05f);

    auto* lifetime = loose->GetComponent<WaitingDestroy>();
    ASSERT_NE(lifetime, nullptr);
    EXPECT_TRUE(lifetime->WaitDestroy);
    ASSERT_EQ(car->detachedParts.size(), 1u);
    EXPECT_EQ(car->detachedParts[0], ob::Ref<DetachedPartBase>(lifetime));

    const float startHeight = loose->GetTransform()->GetPosition().y;
    // Runs 1.8 s, long enough for the kick to carry the wheel more than 1 m to the left of the
    // car's centre, measured in car space.
    for (int i = 0; i < 120; ++i) {
        engine.Tick(Step);
    }
    const Vector3 rest = loose->GetTransform()->GetPosition();
    EXPECT_LT(car->GetTransform()->InverseTransformPoint(rest).x, -1.0f) << "the wheel did not fly left";
    EXPECT_LE(rest.y, startHeight + 0.05f);
    EXPECT_GT(rest.y, world.asphaltStart.y) << "the loose wheel fell through the ground";

    // A second tear of the same wheel changes nothing.
    damage->DetachWheel(wheel, 50.0f);
    EXPECT_EQ(car->detachedParts.size(), 1u);
}

TEST_F(WheelDamageTest, AWheelWithoutItsLooseCopyStaysOn) {
    for (bool bodyOnly : {false, true}) {
        SCOPED_TRACE(bodyOnly ? "copy without a body" : "no copy");
        // Each pass takes a different front wheel, right first and then left, so the damage done
        // in the first pass does not affect the second.
        Tavik_WheelCollider& wheel = *Wheel(bodyOnly);
        if (bodyOnly) {
            ob::DestroyImmediate(wheel.rigidDam.Get());
        } else {
            ob::DestroyImmediate(wheel.clonedWheel.Get());
        }
        // The mount is dead, and both the direct call and the fast, heavy landing would normally
        // tear the wheel off. Without a complete copy there is nothing to throw, so it must stay
        // on.
        wheel.heal = 0.0f;
        damage->DetachWheel(wheel, 50.0f);
        wheel.ResetImpactLoad();
        Land(wheel, 30.0f, 40.0f);
        EXPECT_TRUE(wheel.GetGameObject()->ActiveSelf());
        EXPECT_TRUE(wheel.wheelModel->GetGameObject()->ActiveSelf());
        EXPECT_FLOAT_EQ(wheel.heal, 0.0f);
    }
    EXPECT_FALSE(car->ESPBroken);
    EXPECT_TRUE(car->detachedParts.empty());
    // Lets the car run on for some frames with the copy and the body gone, so that any later use
    // of them would show.
    for (int i = 0; i < 10; ++i) {
        engine.Tick(Step);
    }
}

TEST_F(WheelDamageTest, ImpactsBendWheelsInEveryModeButWearMountsOnlyBeyondVisual) {
    struct Case {
        WheelMode mode;
        bool bends, wears, tears;
    };
    // The realistic case has to come last because it switches the tested wheel off. Heal and bend
    // are reset at the start of each pass, but the wheel is not mounted again.
    for (const Case& test :
         {Case{WheelMode::Off, false, false, false}, Case{WheelMode::Visual, true, false, false},
          Case{WheelMode::Mechanical, true, true, false}, Case{WheelMode::Realistic, true, true, true}}) {
        SCOPED_TRACE(static_cast<int>(test.mode));
        Tavik_WheelCollider& hit = *Wheel(false);
        // The wheel diagonally opposite lies out of reach of the contact and must keep its full
        // heal and zero camber in each mode.
        Tavik_WheelCollider& far = *car->RearLeftWheelCollider.Get();
        for (Tavik_WheelCollider* w : {&hit, &far}) {
            w->heal = 100.0f;
            w->damagedCamber = w->damagedToe = 0.0f;
        }
        car->wheelDamage = test.mode;
        Tavik_CarDamage::ImpactBatch batch;
        batch.Count = 1;
        batch.WorldPoints[0] = hit.GetTransform()->GetPosition();
        // A push along the car's right axis goes into camber and leaves toe at zero. The bend test
        // below uses the forward axis, where it is the other way round.
        batch.WorldNormals[0] = car->GetTransform()->Right();
        // dv 20 at the wheel: 20² · 1 · 1 · 0.25 = 100 → camber 15°; the mount feels 20 m/s: 2·11² = 242.
        damage->DamageImpactWheels(batch, 20.0f, 1.0f, 1.0f);
        EXPECT_NEAR(hit.damagedCamber, test.bends ? 15.0f : 0.0f, 1e-3f);
        EXPECT_NEAR(hit.damagedToe, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(hit.heal, test.wears ? 0.0f : 100.0f);
        EXPECT_EQ(hit.GetGameObject()->ActiveSelf(), !test.tears);
        EXPECT_FLOAT_EQ(far.heal, 100.0f) << "a wheel out of reach was worn";
        EXPECT_FLOAT_EQ(far.damagedCamber, 0.0f);
    }
}

TEST_F(WheelDamageTest, ABendIsHeldWithinItsLimit) {
    Tavik_WheelCollider& wheel = *Wheel(true);
    // Visual mode bends the wheel without wearing its mount, so it stays on through all five hits.
    car->wheelDamage = WheelMode::Visual;
    Tavik_CarDamage::ImpactBatch batch;
    batch.Count = 1;
    batch.WorldPoints[0] = wheel.GetTransform()->GetPosition();
    batch.WorldNormals[0] = car->GetTransform()->Forward();
    for (int i = 0; i < 5; ++i) {
        damage->DamageImpactWheels(batch, 30.0f, 1.0f, 1.0f);
    }
    // The five equal hits must add up to exactly the limit of 35° and go no further.
    EXPECT_FLOAT_EQ(wheel.damagedToe, 35.0f);
    EXPECT_NEAR(wheel.damagedCamber, 0.0f, 1e-3f);
}

TEST_F(WheelDamageTest, WheelsFollowTheCrushedBodyAndComeOffPastTheirArchLimit) {
    ASSERT_EQ(damage->wheelBodyAnchors.size(), car->allWheelColliders.size());
    for (const auto& anchor : damage->wheelBodyAnchors) {
        ASSERT_TRUE(anchor.Wheel);
        // A negative index stands for a wheel that found no triangle and would not follow the
        // crushed body.
        EXPECT_GE(anchor.Geometry, 0) << anchor.Wheel->GetName() << " is bound to no body triangle";
    }
    // Pushes the triangle a wheel is bound to by `push` (car space, m) and uploads.
    auto crush = [this](const Tavik_CarDamage::WheelBodyAnchor& anchor, const Vector3& push) {
        DamageGeometry& geometry = *damage->meshes->damageGeometry[static_cast<size_t>(anchor.Geometry)];
        // The push is given in car space, so it goes through world space into the space of the
        // mesh that owns the triangle.
        const Vector3 local = geometry.Transform->InverseTransformVector(car->GetTransform()->TransformVector(push));
        for (int32_t v : {anchor.A, anchor.B, anchor.C}) {
            // Starts from the original vertices and not the current ones, so each crush replaces
            // the one before. Pushes do not add up, and each can be compared with the limit alone.
            geometry.Vertices[static_cast<size_t>(v)] = geometry.Original[static_cast<size_t>(v)] + local;
        }
        // The flags mark the mesh as changed; the upload that follows is the step after which the
        // wheel has its new offset.
        geometry.Dirty = true;
        geometry.Damaged = true;
        damage->UploadDamageGeometry();
    };
    const Tavik_CarDamage::WheelBodyAnchor& front = damage->wheelBodyAnchors[0];
    Tavik_WheelCollider& wheel = *front.Wheel.Get();
    // The limit is 1.25 wheel radii, held between 0.4 and 0.8 m: a radius of 0.36 would give 0.45.
    // The test pushes to just below and just above it.
    const float limit = std::clamp(1.25f * wheel.wheelCollider()->radius(), 0.4f, 0.8f);
    const Vector3 inward(0.0f, limit - 0.02f, 0.0f);
    crush(front, inward);
    EXPECT_NEAR(glm::length(wheel.bodyDeformation - inward), 0.0f, 1e-4f);
    EXPECT_TRUE(wheel.GetGameObject()->ActiveSelf());

    // While a repair is asked for no wheel comes off; the repair brings the body and the wheel back.
    car->repairNow = true;
    crush(front, {0.0f, limit + 0.05f, 0.0f});
    EXPECT_TRUE(wheel.GetGameObject()->ActiveSelf());
    damage->Repair();
    EXPECT_NEAR(glm::length(wheel.bodyDeformation), 0.0f, 1e-5f);
    EXPECT_FALSE(car->repairNow);

    // Visual mode: the wheel follows any crush and stays on.
    car->wheelDamage = WheelMode::Visual;
    crush(front, {0.0f, limit + 0.05f, 0.0f});
    EXPECT_TRUE(wheel.GetGameObject()->ActiveSelf());

    // The body is still crushed past the limit from the visual case, but the wheel comes off just
    // with the next upload in this mode.
    car->wheelDamage = WheelMode::Realistic;
    crush(front, {0.0f, limit + 0.04f, 0.0f});
    EXPECT_FALSE(wheel.GetGameObject()->ActiveSelf());
    EXPECT_FLOAT_EQ(wheel.heal, 0.0f);
    EXPECT_EQ(car->detachedParts.size(), 1u);
}

TEST_F(WheelDamageTest, AHardLandingOnRealWheelsWearsTheMounts) {
    // At 9.81 m/s² a fall of 12 m takes about 1.6 s, well within the 200 steps of 3 s. Unlike
    // Land, this sends the load through the real wheel contacts.
    car->GetTransform()->SetPosition(car->GetTransform()->GetPosition() + Vector3(0.0f, 12.0f, 0.0f));
    car->rigid->SetVelocity({0.0f, 0.0f, 0.0f});
    float lowest = 100.0f;
    for (int i = 0; i < 200; ++i) {
        engine.Tick(Step);
        for (const auto& wheel : car->allWheelColliders) {
            // Keeps the lowest heal of any wheel over the whole run, so it does not matter which
            // wheel lands hardest or when.
            lowest = std::min(lowest, wheel->heal);
        }
    }
    EXPECT_LT(lowest, 100.0f) << "a 12 m drop did not wear any mount";
}

} // namespace
