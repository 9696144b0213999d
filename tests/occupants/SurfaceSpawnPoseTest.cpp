/*
 * Checks the pose GetSurfaceSpawnPose gives for standing a dummy on a surface: up along the
 * normal, facing within the surface, and the lowest collider that counts a small clearance above
 * it. Each case builds a dummy elsewhere, asks for the pose, applies it to the root and measures
 * the colliders again from their transforms. Two groups are measured apart, the standing colliders
 * and the bones' colliders, because the bones count only on slopes and walls.
 */
#include "DummyFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace occupants_test {
namespace {

using ob::Vector3;

// How far above the plane through `point` with unit normal `n` the collider's lowest point lies,
// from its corners or its segment ends, as the collider's transform now has it.
float HeightAbove(const ob::Collider& collider, const Vector3& point, const Vector3& n) {
    const ob::Transform& t = *collider.GetTransform();
    // Stays infinite for a collider that is neither box nor capsule, so such a one has no effect
    // on the minimum in LowestOf.
    float lowest = std::numeric_limits<float>::infinity();
    if (const auto* box = dynamic_cast<const ob::BoxCollider*>(&collider)) {
        // The three low bits of i choose the sign on each axis: i = 5 gives +x, -y, +z.
        for (int i = 0; i < 8; ++i) {
            const Vector3 half = 0.5f * box->GetSize();
            const Vector3 corner(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
            lowest = std::min(lowest, ob::Vec3::Dot(n, t.TransformPoint(box->GetCenter() + corner) - point));
        }
    } else if (const auto* capsule = dynamic_cast<const ob::CapsuleCollider*>(&collider)) {
        Vector3 axis(0.0f);
        // The centre of an end cap lies half the height less the radius from the middle: height 2
        // and radius 0.5 give 0.5.
        axis[capsule->GetDirection()] = 0.5f * capsule->GetHeight() - capsule->GetRadius();
        const float radius = capsule->GetRadius() * t.GetLossyScale().x; // uniform scales only
        for (const Vector3& end : {capsule->GetCenter() + axis, capsule->GetCenter() - axis}) {
            lowest = std::min(lowest, ob::Vec3::Dot(n, t.TransformPoint(end) - point) - radius);
        }
    }
    return lowest;
}

// The smallest height over the list; infinite when the list is empty.
float LowestOf(const std::vector<ob::Collider*>& colliders, const Vector3& point, const Vector3& n) {
    float lowest = std::numeric_limits<float>::infinity();
    for (const ob::Collider* collider : colliders) {
        lowest = std::min(lowest, HeightAbove(*collider, point, n));
    }
    return lowest;
}

TEST(SurfaceSpawnPoseTest, LowestColliderEndsJustAboveTheSurface) {
    struct Case {
        const char* name;
        Vector3 normal;
        Vector3 facing;
        float scale;
        bool ragdollCounts; // a slope: the ragdoll's colliders are measured too
        Vector3 expectedForward;
    };
    // On the slope, forward (0, 0, 1) less its part along the normal (0, r, r) leaves (0, -0.5,
    // 0.5), which normalises to (0, -r, r).
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"flat ground", {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f, false, {1.0f, 0.0f, 0.0f}},
        {"flat ground, facing tilted", {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, -1.0f}, 1.0f, false, {0.0f, 0.0f, -1.0f}},
        {"degenerate normal is world up", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, false, {0.0f, 0.0f, 1.0f}},
        {"45 degree slope", {0.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, true, {0.0f, -r, r}},
        {"45 degree slope, dummy scaled 1.5", {0.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}, 1.5f, true, {1.0f, 0.0f, 0.0f}},
        {"facing along the normal turns to world forward",
         {0.0f, 1.0f, 0.0f},
         {0.0f, 3.0f, 0.0f},
         1.0f,
         false,
         {0.0f, 0.0f, 1.0f}},
        {"a wall facing forward falls back to world right",
         {0.0f, 0.0f, 1.0f},
         {0.0f, 0.0f, 1.0f},
         1.0f,
         true,
         {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ob::Engine engine;
        // The dummy stands somewhere else, turned and scaled, with one leg reaching below its foot.
        Dummy d = BuildDummy(Vector3(5.0f, 2.0f, 3.0f), [&](Dummy& dummy) {
            dummy.root->GetTransform()->SetRotation(ob::Quat::Euler(0.0f, 30.0f, 0.0f));
            dummy.root->GetTransform()->SetLocalScale(Vector3(c.scale));
            dummy.Bone("LeftLeg")->GetTransform()->SetLocalPosition({-0.1f, 0.3f, 0.0f});
        });
        const Vector3 point(1.0f, 0.5f, -2.0f);
        Vector3 position(0.0f);
        ob::Quaternion rotation = ob::Quat::Identity();
        d.man->GetSurfaceSpawnPose(point, c.normal, c.facing, position, rotation);

        // Mirrors the rule of the degenerate case: a zero normal counts as world up, and any other
        // is brought to unit length so that the heights come out in metres.
        const Vector3 n = ob::Vec3::SqrMagnitude(c.normal) > 0.0f ? ob::Vec3::Normalized(c.normal) : ob::Vec3::Up();
        EXPECT_NEAR(ob::Vec3::Distance(rotation * ob::Vec3::Up(), n), 0.0f, 1e-5f);
        EXPECT_NEAR(ob::Vec3::Distance(rotation * ob::Vec3::Forward(), c.expectedForward), 0.0f, 1e-5f);

        // HeightAbove reads transforms only, so the colliders can be measured right after this
        // without a physics step.
        d.root->GetTransform()->SetPositionAndRotation(position, rotation);
        const std::vector<ob::Collider*> standing = {d.torso, d.foot};
        const float standingLowest = LowestOf(standing, point, n);
        const float ragdollLowest = LowestOf(d.boneColliders, point, n);
        if (c.ragdollCounts) {
            // On a slope either group may hold the lowest point, so the clearance is checked on
            // the smaller of the two.
            EXPECT_NEAR(std::min(standingLowest, ragdollLowest), ManController::SpawnClearance, 1e-4f);
        } else {
            EXPECT_NEAR(standingLowest, ManController::SpawnClearance, 1e-4f);
            EXPECT_LT(ragdollLowest, 0.0f) << "the low leg is left out on flat ground";
        }
    }
}

} // namespace
} // namespace occupants_test
