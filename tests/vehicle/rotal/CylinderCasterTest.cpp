#include "vehicle/rotal/CylinderCaster.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace Plorin::Rotal;
using ob::Vector2;
using ob::Vector3;

namespace {

constexpr float Radius = 0.35f;
constexpr float Width = 0.25f;
constexpr int Sides = 12;
// Where the tyre's centre starts, above ground whose top is at 0 under it.
constexpr float Height = 0.5f;
// The hull's rounded corners lie a third of a millimetre inside the tyre's corners, and a cast
// stops up to a millimetre short of touching.
constexpr float Tolerance = 0.002f;

// The tyre's side: the probe's polygon (axle along X) as (z, y) points around its centre.
std::vector<Vector2> TyreSide() {
    std::vector<Vector2> side;
    for (int i = 0; i < Sides; ++i) {
        const float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(Sides);
        side.emplace_back(Radius * std::cos(theta), Radius * std::sin(theta));
    }
    return side;
}

// Height at z of the polyline `profile` (points (z, y) by rising z); NaN outside it. At a vertical
// step, the higher side.
float HeightAt(const std::vector<Vector2>& profile, float z) {
    float best = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i + 1 < profile.size(); ++i) {
        const Vector2 a = profile[i];
        const Vector2 b = profile[i + 1];
        if (z < a.x || z > b.x) {
            continue;
        }
        const float y = b.x > a.x ? a.y + (b.y - a.y) * (z - a.x) / (b.x - a.x) : std::max(a.y, b.y);
        best = std::isnan(best) ? y : std::max(best, y);
    }
    return best;
}

// A convex corner of the ground in side view, rounded by `radius` (the margin by which Bullet
// rounds a box's edges: a tenth of its smallest half-size, 4 cm at most; none on a mesh).
struct Corner {
    Vector2 at;
    float radius = 0.0f;
    float towards = 1.0f; // +1: the solid lies at greater z than the corner
};

// How far the tyre, centred at (0, Height) in side view, drops straight down before it touches
// ground of side view `profile` with convex corners `corners`: the least of its corners falling
// onto the ground's faces and the ground's corners meeting its underside (the tyre grown by the
// corner's rounding meeting the rounding's centre).
float Drop(const std::vector<Vector2>& profile, const std::vector<Corner>& corners) {
    const std::vector<Vector2> side = TyreSide();
    float drop = std::numeric_limits<float>::infinity();
    for (const Vector2& v : side) {
        const float ground = HeightAt(profile, v.x);
        if (!std::isnan(ground)) {
            drop = std::min(drop, Height + v.y - ground);
        }
    }
    for (const Corner& corner : corners) {
        const float r = corner.radius;
        const Vector2 centre = corner.at + Vector2(corner.towards * r, -r);
        for (size_t i = 0; i < side.size(); ++i) {
            const Vector2 a = side[i];
            const Vector2 b = side[(i + 1) % side.size()];
            // The edge pushed out by r (its outward normal points away from the tyre's centre).
            Vector2 normal = glm::normalize(Vector2(b.y - a.y, a.x - b.x));
            if (glm::dot(normal, a) < 0.0f) {
                normal = -normal;
            }
            const Vector2 a2 = a + normal * r;
            const Vector2 b2 = b + normal * r;
            if (a2.x != b2.x && centre.x >= std::min(a2.x, b2.x) && centre.x <= std::max(a2.x, b2.x)) {
                const float y = a2.y + (b2.y - a2.y) * (centre.x - a2.x) / (b2.x - a2.x);
                if (y < 0.0f) {
                    drop = std::min(drop, Height + y - centre.y);
                }
            }
            // The tyre's corner grown into an arc.
            const float dz = centre.x - a.x;
            if (std::fabs(dz) <= r && a.y < 0.0f) {
                drop = std::min(drop, Height + a.y - std::sqrt(r * r - dz * dz) - centre.y);
            }
        }
    }
    return drop;
}

ob::BoxCollider* Box(const std::string& name, const Vector3& centre, const Vector3& size,
                     const ob::Quaternion& rotation = ob::Quat::Identity()) {
    ob::GameObject* go = ob::GameObject::Create(name);
    go->GetTransform()->SetPositionAndRotation(centre, rotation);
    auto* box = go->AddComponent<ob::BoxCollider>();
    box->SetSize(size);
    return box;
}

// Static ground of side view `profile` (points (z, y) by rising z), 4 m wide, as a triangle mesh.
void MeshGround(const std::string& name, const std::vector<Vector2>& profile) {
    auto mesh = std::make_shared<ob::CollisionMesh>();
    for (const Vector2& p : profile) {
        mesh->positions.push_back({-2.0f, p.y, p.x});
        mesh->positions.push_back({2.0f, p.y, p.x});
    }
    for (uint32_t i = 0; i + 1 < profile.size(); ++i) {
        const uint32_t a = 2 * i;
        mesh->indices.insert(mesh->indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    ob::GameObject* go = ob::GameObject::Create(name);
    go->AddComponent<ob::MeshCollider>()->SetMesh(mesh);
}

// A wheel's probe on a car: the car's own box sits around the tyre and must never be what it finds.
struct Probe {
    CylinderCaster* caster = nullptr;

    Probe() {
        ob::GameObject* car = ob::GameObject::Create("Car");
        car->GetTransform()->SetPosition({0.0f, Height, 0.0f});
        car->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
        car->AddComponent<ob::BoxCollider>()->SetSize({1.0f, 1.0f, 1.0f});
        ob::GameObject* go = ob::GameObject::Create("CylinderCast", car->GetTransform());
        caster = go->AddComponent<CylinderCaster>();
        caster->Radius = Radius;
        caster->Width = Width;
        caster->Resolution = Sides;
        caster->Initialize(car->GetTransform());
        caster->UpdateMesh();
        caster->SetPose({0.0f, Height, 0.0f}, ob::Quat::Identity());
    }
};

} // namespace

// The probe stops where the tyre's polygon first touches the ground: flat road on the map's large
// boxes, the corner of a kerb, a slope, and the edge of a step in a triangle mesh.
TEST(CylinderCasterTest, ProbeFindsTheGroundWhereItsTyreFirstTouches) {
    struct Case {
        const char* name;
        std::function<void()> build;
        std::vector<Vector2> profile; // side view, for the expected drop
        std::vector<Corner> corners;
        const char* collider;
    };
    const float slope = 10.0f * std::numbers::pi_v<float> / 180.0f;
    const std::vector<Vector2> kerbSide = {{-2.0f, 0.0f}, {0.2f, 0.0f}, {0.2f, 0.12f}, {2.0f, 0.12f}};
    const std::vector<Case> cases = {
        {"flat road of large boxes",
         [] {
             Box("Road", {0.0f, -0.5f, 0.0f}, {100.0f, 1.0f, 100.0f});
         },
         {{-2.0f, 0.0f}, {2.0f, 0.0f}},
         {},
         "Road"},
        {"kerb corner under the tyre's front",
         [] {
             Box("Road", {0.0f, -0.5f, 0.0f}, {100.0f, 1.0f, 100.0f});
             Box("Kerb", {0.0f, 0.06f, 0.7f}, {4.0f, 0.12f, 1.0f});
         },
         kerbSide,
         {{{0.2f, 0.12f}, 0.1f * 0.06f}},
         "Kerb"},
        {"slope of 10 degrees",
         [&] {
             Box("Slope", {0.0f, -0.5f / std::cos(slope), 0.0f}, {100.0f, 1.0f, 100.0f},
                 ob::Quat::AngleAxis(10.0f, ob::Vec3::Right()));
         },
         {},
         {},
         "Slope"},
        {"step edge of a mesh", [&] { MeshGround("Step", kerbSide); }, kerbSide, {{{0.2f, 0.12f}}}, "Step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ob::Engine engine;
        c.build();
        Probe probe;
        std::vector<Vector2> profile = c.profile;
        if (profile.empty()) {
            // The slope's top face, as the physics world placed it.
            const ob::Transform* t = ob::GameObject::Find("Slope")->GetTransform();
            for (float z : {-3.0f, 3.0f}) {
                const Vector3 p = t->TransformPoint({0.0f, 0.5f, z});
                profile.emplace_back(p.z, p.y);
            }
            std::sort(profile.begin(), profile.end(), [](const Vector2& a, const Vector2& b) { return a.x < b.x; });
        }
        engine.Tick(0.015f);
        probe.caster->SetPose({0.0f, Height, 0.0f}, ob::Quat::Identity());
        ob::RaycastHit hit;
        ASSERT_TRUE(probe.caster->Cast(ob::Vec3::Down(), hit, 1.0f, ob::LayerMask::Everything(),
                                       ob::QueryTriggerInteraction::Ignore));
        EXPECT_EQ(hit.collider->GetName(), c.collider);
        EXPECT_NEAR(hit.distance, Drop(profile, c.corners), Tolerance);
        EXPECT_EQ(probe.caster->FallbackQueries, 0) << "the car's own box was the nearest hit";
    }
}
