#include "PhysicsFixture.h"

#include <cmath>
#include <numbers>

namespace ob::test {
namespace {

// A closed cylinder with its axle along X, like a wheel's ground probe.
std::shared_ptr<CollisionMesh> Cylinder(float radius, float width, int segments) {
    auto mesh = std::make_shared<CollisionMesh>();
    for (int i = 0; i < segments; ++i) {
        float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(segments);
        mesh->positions.push_back({-width / 2, radius * std::sin(theta), radius * std::cos(theta)});
        mesh->positions.push_back({width / 2, radius * std::sin(theta), radius * std::cos(theta)});
    }
    for (uint32_t i = 1; i + 1 < 2 * static_cast<uint32_t>(segments); ++i) {
        mesh->indices.insert(mesh->indices.end(), {0u, i, i + 1});
    }
    return mesh;
}

GameObject* Slab(const Vector3& topCentre, const Vector3& size, const std::string& name = "slab") {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(topCentre - Vector3(0.0f, size.y * 0.5f, 0.0f));
    go->AddComponent<BoxCollider>()->SetSize(size);
    return go;
}

class LargeStaticTest : public PhysicsTest {};

// A kinematic convex trigger swept down, as the wheels find the road, meets a road slab kilometres
// long, and tiles across their seams, at the same height as a small box.
TEST_F(LargeStaticTest, ConvexSweepFindsGroundOfAnySize) {
    Slab({-1000.0f, 0.0f, 0.0f}, {4.0f, 1.0f, 4.0f});
    Slab({0.0f, 0.0f, 2500.0f}, {400.0f, 5.0f, 5000.0f});
    for (int i = 0; i < 10; ++i) {
        Slab({1000.0f, 0.0f, 50.0f + 100.0f * static_cast<float>(i)}, {100.0f, 1.0f, 100.0f});
    }
    GameObject* wheel = GameObject::Create("wheel");
    auto* rb = wheel->AddComponent<Rigidbody>();
    rb->SetIsKinematic(true);
    rb->SetUseGravity(false);
    auto* shape = wheel->AddComponent<MeshCollider>();
    shape->SetMesh(Cylinder(0.35f, 0.25f, 12));
    shape->SetConvex(true);
    shape->SetIsTrigger(true);
    Steps(1);
    auto sweepAt = [&](const Vector3& at, RaycastHit& hit) {
        rb->SetPosition(at);
        return rb->SweepTest(Vec3::Down(), hit, 1.0f);
    };
    RaycastHit reference;
    ASSERT_TRUE(sweepAt({-1000.0f, 0.8f, 0.0f}, reference));
    struct Case {
        const char* ground;
        float x;
    };
    for (const Case& c : {Case{"one slab 5 km long", 0.0f}, Case{"100 m tiles", 1000.0f}}) {
        int wrong = 0;
        for (float z = 1.0f; z < 1000.0f; z += 3.7f) {
            RaycastHit hit;
            if (!sweepAt({c.x + 0.3f, 0.8f, z}, hit) || std::fabs(hit.distance - reference.distance) > 0.005f) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << c.ground;
    }
}

// Convex bodies settle flat and at their height anywhere along a slab kilometres long, as they do on
// a small box.
TEST_F(LargeStaticTest, ConvexBodiesRestFlatOnAHugeSlab) {
    Slab({0.0f, 0.0f, 2500.0f}, {400.0f, 5.0f, 5000.0f});
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 4; ++i) {
        GameObject* go = GameObject::Create("hull");
        go->GetTransform()->SetPosition(
            {-100.0f + 30.0f * static_cast<float>(i), 0.6f, 100.0f + 300.0f * static_cast<float>(i)});
        auto* hull = go->AddComponent<MeshCollider>();
        hull->SetMesh(BoxMesh({-1.0f, -0.5f, -2.0f}, {1.0f, 0.5f, 2.0f}));
        hull->SetConvex(true);
        bodies.push_back(go->AddComponent<Rigidbody>());
        bodies.back()->SetMass(1000.0f);
    }
    Steps(100);
    for (Rigidbody* rb : bodies) {
        Transform* t = rb->GetTransform();
        EXPECT_NEAR(t->GetPosition().y, 0.5f, 0.003f) << "at z " << t->GetPosition().z;
        EXPECT_GT(Vec3::Dot(t->Up(), Vec3::Up()), 0.9999f) << "at z " << t->GetPosition().z;
    }
}

// A road laid on the grass, as on the built-in map: large asphalt tiles 5 cm thick on a large grass
// box. A wheel's sweep over the road stops at the asphalt, whichever of the boxes the world met
// first; its full list has the grass 5 cm further; looking through the asphalt, or off the road, it
// stops at the grass; over the seam of two tiles, at the asphalt; and over a ridge under the road
// too.
TEST_F(LargeStaticTest, WheelSweepOverARoadOnTheGrassStopsAtTheTopSlab) {
    constexpr float Asphalt = 0.05f;
    for (bool grassFirst : {true, false}) {
        SCOPED_TRACE(grassFirst ? "grass made first" : "asphalt made first");
        std::vector<GameObject*> made;
        auto grass = [&] { made.push_back(Slab({0.0f, 0.0f, 0.0f}, {400.0f, 2.0f, 400.0f}, "grass")); };
        auto road = [&] {
            for (float z : {-50.0f, 50.0f}) {
                made.push_back(Slab({0.0f, Asphalt, z}, {40.0f, Asphalt, 100.0f}, "asphalt"));
            }
        };
        if (grassFirst) {
            grass();
            road();
        } else {
            road();
            grass();
        }
        made.push_back(Slab({-1000.0f, 0.0f, 0.0f}, {4.0f, 1.0f, 4.0f}, "small"));
        GameObject* wheel = GameObject::Create("wheel");
        wheel->GetTransform()->SetRotation(Quat::Euler(3.0f, 30.0f, 2.0f));
        auto* rb = wheel->AddComponent<Rigidbody>();
        rb->SetIsKinematic(true);
        rb->SetUseGravity(false);
        auto* shape = wheel->AddComponent<MeshCollider>();
        shape->SetMesh(Cylinder(0.35f, 0.25f, 12));
        shape->SetConvex(true);
        shape->SetIsTrigger(true);
        made.push_back(wheel);
        Steps(1);
        auto sweepAt = [&](const Vector3& at, RaycastHit& hit) {
            rb->SetPosition(at);
            return rb->SweepTest(Vec3::Down(), hit, 1.0f);
        };
        RaycastHit onSmall;
        ASSERT_TRUE(sweepAt({-1000.0f, 0.8f, 0.0f}, onSmall));

        struct Case {
            const char* where;
            Vector3 at;
            const char* nearest;
            float below; // the nearest top under the small box's
        };
        for (const Case& c : {Case{"on the road", {3.0f, 0.8f, 20.0f}, "asphalt", -Asphalt},
                              Case{"over the tiles' seam", {-5.0f, 0.8f, 0.0f}, "asphalt", -Asphalt},
                              Case{"off the road", {60.0f, 0.8f, 20.0f}, "grass", 0.0f}}) {
            SCOPED_TRACE(c.where);
            RaycastHit hit;
            ASSERT_TRUE(sweepAt(c.at, hit));
            EXPECT_EQ(hit.collider->GetName(), c.nearest);
            EXPECT_NEAR(hit.distance, onSmall.distance + c.below, 0.005f);
            std::vector<RaycastHit> all = rb->SweepTestAll(Vec3::Down(), 1.0f);
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all.back().collider->GetName(), "grass");
            EXPECT_NEAR(all.back().distance, onSmall.distance, 0.005f);
            EXPECT_EQ(all.size(), c.nearest == std::string("grass") ? 1u : (c.at.z == 0.0f ? 3u : 2u));
        }

        // A ridge under the road, its edge at the grass's height right under the wheel: its faces
        // come within reach well before the asphalt's, though the asphalt is met first.
        GameObject* ridge = Slab({3.0f, 0.0f, 0.0f}, {50.0f, 50.0f, 400.0f}, "ridge");
        ridge->GetTransform()->SetPositionAndRotation({3.0f, -25.0f * std::numbers::sqrt2_v<float>, 0.0f},
                                                      Quat::Euler(0.0f, 0.0f, 45.0f));
        made.push_back(ridge);
        Steps(1);
        RaycastHit hit;
        ASSERT_TRUE(sweepAt({3.0f, 0.8f, 20.0f}, hit));
        EXPECT_EQ(hit.collider->GetName(), "asphalt");
        EXPECT_NEAR(hit.distance, onSmall.distance - Asphalt, 0.005f);

        for (GameObject* go : made) {
            if (go->GetName() == "asphalt") {
                Physics::IgnoreCollision(shape, go->GetComponent<Collider>());
            }
        }
        ASSERT_TRUE(sweepAt({3.0f, 0.8f, 20.0f}, hit));
        EXPECT_NE(hit.collider->GetName(), "asphalt");
        EXPECT_NEAR(hit.distance, onSmall.distance, 0.005f);
        for (GameObject* go : made) {
            DestroyImmediate(go);
        }
        Steps(1);
    }
}

} // namespace
} // namespace ob::test
