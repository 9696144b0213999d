/*
 * Checks the physics scene queries (casts, body sweeps, overlaps, closest points and penetration)
 * against a small fixed world whose distances can be worked out by hand. SetUp builds that world
 * for each test, so moving an object there shifts the expected numbers in several tests. Results
 * are compared by the name of the collider's object: lists of hits keep the order the query gave,
 * while overlap lists are sorted first. No test here steps the simulation, so a query has to see
 * objects, layers and ignore rules as they stand right after they are set.
 */
#include "PhysicsFixture.h"

#include <algorithm>
#include <cmath>

namespace ob::test {
namespace {

// A small world: ground (top at 0), a static sphere "ball" on layer 8 at z = 5, a "wall" across
// z = 10, a trigger box "zone" at x = 5, a two-triangle "mesh" at y = 3 and a two-box body.
class QueryTest : public PhysicsTest {
protected:
    // The positions leave gaps that the tests rely on. The ball spans z = 4 to 6 and the wall's
    // near face is at z = 10 - 0.25 = 9.75, so a forward ray at y = 1 meets them in that order.
    // The zone lies off to the side at x = 4 to 6, where such a ray misses both.
    void SetUp() override {
        Ground();
        GameObject* ball = GameObject::Create("ball");
        ball->GetTransform()->SetPosition({0, 1, 5});
        ball->AddComponent<SphereCollider>()->SetRadius(1.0f);
        ball->SetLayer(8);
        GameObject* wall = GameObject::Create("wall");
        wall->GetTransform()->SetPosition({0, 1, 10});
        wall->AddComponent<BoxCollider>()->SetSize({4, 2, 0.5f});
        GameObject* zone = GameObject::Create("zone");
        zone->GetTransform()->SetPosition({5, 1, 0});
        auto* trigger = zone->AddComponent<BoxCollider>();
        trigger->SetSize({2, 2, 2});
        trigger->SetIsTrigger(true);
        GameObject* mesh = GameObject::Create("mesh");
        mesh->GetTransform()->SetPosition({11, 3, 0});
        mesh->AddComponent<MeshCollider>()->SetMesh(GridMesh(1, 2.0f));
        GameObject* post = GameObject::Create("post");
        post->GetTransform()->SetPosition({-3, 0.5f, 0});
        post->AddComponent<BoxCollider>();
        body = GameObject::Create("body");
        body->GetTransform()->SetPosition({-8, 0.5f, 0});
        // Part centres at x = -8 and -6.5 make the unit boxes span -8.5 to -7.5 and -7 to -6, with
        // a 0.5 m gap around x = -7.25. The body's front face at -6 is 2.5 m short of the post's
        // face at -3.5, which is the sweep distance expected below.
        for (float x : {0.0f, 1.5f}) {
            GameObject* part = GameObject::Create("part", body->GetTransform());
            part->GetTransform()->SetLocalPosition({x, 0, 0});
            part->AddComponent<BoxCollider>();
        }
        body->AddComponent<Rigidbody>()->SetIsKinematic(true);
    }

    static std::string Name(const RaycastHit& hit) {
        return hit.collider ? hit.collider->GetName() : std::string("none");
    }
    // Does not sort, so a comparison with "ball,wall" also checks that the nearer hit comes first.
    static std::string Names(const std::vector<RaycastHit>& hits) {
        std::string s;
        for (const RaycastHit& h : hits) {
            s += (s.empty() ? "" : ",") + Name(h);
        }
        return s;
    }
    // Takes its own copy of the list and sorts the names, so the tests do not depend on the order
    // in which an overlap reports colliders.
    static std::string Names(std::vector<Collider*> found) {
        std::vector<std::string> names;
        for (Collider* c : found) {
            names.push_back(c->GetName());
        }
        std::sort(names.begin(), names.end());
        std::string s;
        for (const std::string& n : names) {
            s += (s.empty() ? "" : ",") + n;
        }
        return s;
    }

    GameObject* body = nullptr;
};

TEST_F(QueryTest, NearestHitOfEachCastKind) {
    struct Case {
        const char* name;
        std::function<bool(RaycastHit&)> query;
        std::string collider;
        float distance;
    };
    // All layer bits but bit 8, the ball's layer.
    const LayerMask notBall{~(1u << 8)};
    const std::vector<Case> cases = {
        {"ray down onto the ground",
         [](RaycastHit& h) {
             return Physics::Raycast({0, 10, 0}, Vec3::Down(), h);
         },
         "ground", 10.0f},
        {"ray meets the sphere",
         [](RaycastHit& h) {
             return Physics::Raycast({0, 1, 0}, Vec3::Forward(), h);
         },
         "ball", 4.0f},
        {"ray whose mask skips the sphere's layer",
         [&](RaycastHit& h) {
             return Physics::Raycast({0, 1, 0}, Vec3::Forward(), h, 100.0f, notBall);
         },
         "wall", 9.75f},
        {"ray too short",
         [](RaycastHit& h) {
             // The sphere's surface is 4 m away, beyond the 3 m limit. The zero distance in this
             // row is never compared, because nothing is found.
             return Physics::Raycast({0, 1, 0}, Vec3::Forward(), h, 3.0f);
         },
         "none", 0.0f},
        {"ray into a trigger, triggers asked for",
         [](RaycastHit& h) {
             return Physics::Raycast({5, 1, -5}, Vec3::Forward(), h, 100.0f, DefaultRaycastLayers,
                                     QueryTriggerInteraction::Collide);
         },
         "zone", 4.0f},
        {"ray into a trigger, triggers ignored",
         [](RaycastHit& h) {
             // At x = 5 the ray passes the wall, which ends at x = 2, so with the trigger ignored
             // nothing is left to hit.
             return Physics::Raycast({5, 1, -5}, Vec3::Forward(), h, 100.0f, DefaultRaycastLayers,
                                     QueryTriggerInteraction::Ignore);
         },
         "none", 0.0f},
        {"ray into a trigger, global default",
         [](RaycastHit& h) {
             // Gives neither a mask nor a trigger setting; the zone is expected, so the global
             // default has to include triggers.
             return Physics::Raycast({5, 1, -5}, Vec3::Forward(), h);
         },
         "zone", 4.0f},
        {"sphere cast",
         [](RaycastHit& h) {
             // The distance is how far the shape's centre travels, not the gap to the contact
             // point: the sphere stops at z = 5 - 1 - 0.5 = 3.5, which is 6.5 from -3.
             return Physics::SphereCast({0, 1, -3}, 0.5f, Vec3::Forward(), h);
         },
         "ball", 6.5f},
        {"capsule cast",
         [](RaycastHit& h) {
             // The segment between the two end points covers y = 1, the ball's height, so the
             // radius alone counts: 5 - 1 - 0.3 = 3.7, which is 6.7 from -3.
             return Physics::CapsuleCast({0, 0.8f, -3}, {0, 1.2f, -3}, 0.3f, Vec3::Forward(), h);
         },
         "ball", 6.7f},
        {"box cast",
         [](RaycastHit& h) {
             // The vector holds half extents: the front face starts at z = -2.5 and meets the ball
             // at z = 4.
             return Physics::BoxCast({0, 1, -3}, Vector3(0.5f), Vec3::Forward(), h);
         },
         "ball", 6.5f},
        {"body sweep skips its own colliders",
         [this](RaycastHit& h) { return body->GetComponent<Rigidbody>()->SweepTest(Vec3::Right(), h, 20.0f); }, "post",
         2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit hit;
        bool found = c.query(hit);
        // A miss is mapped to "none" without reading the hit, so the test does not depend on what
        // a failed query leaves in it.
        EXPECT_EQ(found ? Name(hit) : "none", c.collider);
        if (found) {
            EXPECT_NEAR(hit.distance, c.distance, 0.02f);
        }
    }
}

TEST_F(QueryTest, BodySweepUsesTriggersAndWhatEachColliderMayTouch) {
    // A wheel probe: a kinematic body whose only collider is a trigger sphere.
    GameObject* probe = GameObject::Create("probe");
    probe->GetTransform()->SetPosition({-10, 3, 0});
    auto* sphere = probe->AddComponent<SphereCollider>();
    sphere->SetIsTrigger(true);
    auto* rb = probe->AddComponent<Rigidbody>();
    rb->SetIsKinematic(true);
    RaycastHit hit;
    // The sphere's own trigger flag must not stop the sweep. Its centre falls from y = 3 to 0.5,
    // one radius above the ground, hence 2.5.
    ASSERT_TRUE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    EXPECT_EQ(Name(hit), "ground");
    EXPECT_NEAR(hit.distance, 2.5f, 0.02f);
    sphere->SetExcludeLayers(LayerMask::Of(0));
    EXPECT_FALSE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    // Clears the layer exclusion first, so that the next miss can come from the ignored pair
    // alone.
    sphere->SetExcludeLayers(LayerMask::Nothing());
    Physics::IgnoreCollision(sphere, GameObject::Find("ground")->GetComponent<Collider>());
    EXPECT_FALSE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
}

// A wheel probe over a car's body: the colliders it ignores are looked through, one by one, and the
// body's other colliders and the ground beyond still answer.
TEST_F(QueryTest, BodySweepLooksThroughIgnoredCollidersOfAnotherBodyOnly) {
    GameObject* probe = GameObject::Create("probe");
    // Centred over the gap between the two parts, so both are met at the same distance and
    // ignoring either one leaves the expected number unchanged.
    probe->GetTransform()->SetPosition({-7.25f, 3, 0});
    auto* sphere = probe->AddComponent<SphereCollider>();
    sphere->SetIsTrigger(true);
    auto* rb = probe->AddComponent<Rigidbody>();
    rb->SetIsKinematic(true);
    std::vector<BoxCollider*> parts = body->GetComponentsInChildren<BoxCollider>();
    ASSERT_EQ(parts.size(), 2u);
    RaycastHit hit;
    ASSERT_TRUE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    // The sphere meets the parts' inner top edges, 0.25 m to either side of it.
    const float onEdge = 2.0f - std::sqrt(0.5f * 0.5f - 0.25f * 0.25f);
    EXPECT_EQ(Name(hit), "part");
    EXPECT_NEAR(hit.distance, onEdge, 0.03f);
    // With a radius of 0.5 the edge distance is 2 - sqrt(0.25 - 0.0625) = 1.57, so both parts come
    // before the ground at 2.5.
    EXPECT_EQ(Names(rb->SweepTestAll(Vec3::Down(), 10.0f)), "part,part,ground");

    Physics::IgnoreCollision(sphere, parts[0]);
    ASSERT_TRUE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    // Compared by pointer, since both parts have the same name.
    EXPECT_EQ(hit.collider.Get(), parts[1]);
    EXPECT_NEAR(hit.distance, onEdge, 0.03f);
    EXPECT_EQ(Names(rb->SweepTestAll(Vec3::Down(), 10.0f)), "part,ground");

    Physics::IgnoreCollision(sphere, parts[1]);
    ASSERT_TRUE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    EXPECT_EQ(Name(hit), "ground");
    EXPECT_NEAR(hit.distance, 2.5f, 0.02f);
    EXPECT_EQ(Names(rb->SweepTestAll(Vec3::Down(), 10.0f)), "ground");

    // Excluding the body's layer looks through it too; un-ignoring one part brings it back.
    Physics::IgnoreCollision(sphere, parts[0], false);
    ASSERT_TRUE(rb->SweepTest(Vec3::Down(), hit, 10.0f));
    EXPECT_EQ(hit.collider.Get(), parts[0]);
    sphere->SetExcludeLayers(LayerMask::Of(body->GetLayer()));
    EXPECT_FALSE(rb->SweepTest(Vec3::Down(), hit, 10.0f)) << "the ground shares the body's layer";
}

TEST_F(QueryTest, HitsCarryPointNormalBodyAndTriangle) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 1, 0}, Vec3::Forward(), hit));
    EXPECT_NEAR(Vec3::Distance(hit.point, {0, 1, 4}), 0.0f, 1e-3f);
    EXPECT_NEAR(Vec3::Distance(hit.normal, Vec3::Back()), 0.0f, 1e-3f);
    // The ball has a collider but no Rigidbody, so the hit carries a null body.
    EXPECT_EQ(hit.rigidbody, nullptr);
    ASSERT_TRUE(Physics::Raycast({11.5f, 10, 0.5f}, Vec3::Down(), hit));
    EXPECT_EQ(Name(hit), "mesh");
    // The ray lands at local (0.5, 0, 0.5), which lies in the second triangle; indices count from
    // 0.
    EXPECT_EQ(hit.triangleIndex, 1);
    EXPECT_NEAR(hit.distance, 7.0f, 1e-3f);
    ASSERT_TRUE(Physics::Raycast({-6.5f, 5, 0}, Vec3::Down(), hit));
    // The collider sits on a child. The hit's body is the Rigidbody on the parent, while its
    // transform is that of the part itself.
    EXPECT_EQ(hit.rigidbody.Get(), body->GetComponent<Rigidbody>());
    EXPECT_EQ(hit.GetTransform()->GetParent(), body->GetTransform());
}

TEST_F(QueryTest, AllHitsAndFixedBuffers) {
    EXPECT_EQ(Names(Physics::RaycastAll({0, 1, -2}, Vec3::Forward())), "ball,wall");
    EXPECT_EQ(Names(Physics::SphereCastAll({0, 1, -3}, 0.5f, Vec3::Forward())), "ball,wall");
    EXPECT_EQ(Names(Physics::BoxCastAll({0, 1, -3}, Vector3(0.4f), Vec3::Forward())), "ball,wall");
    RaycastHit buffer[1];
    // Two colliders lie on this ray, but the buffer holds one: the count is capped at the buffer's
    // size and the nearest hit is the one kept.
    EXPECT_EQ(Physics::RaycastNonAlloc({0, 1, -2}, Vec3::Forward(), buffer), 1);
    EXPECT_EQ(Name(buffer[0]), "ball");
    std::vector<RaycastHit> sweep = body->GetComponent<Rigidbody>()->SweepTestAll(Vec3::Right(), 20.0f);
    // The zone shows that a body sweep reports triggers too. The parts' undersides are level with
    // the ground's top at y = 0, and sliding along it must not count as a hit.
    EXPECT_EQ(Names(sweep), "post,zone");
}

TEST_F(QueryTest, OverlapsListEveryColliderTouched) {
    // The query sphere lies wholly inside the ball, so being contained counts as touching.
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 1, 5}, 0.5f)), "ball");
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 0, 5}, 0.5f)), "ball,ground");
    EXPECT_EQ(Names(Physics::OverlapSphere({0, 0, 5}, 0.5f, LayerMask::Of(8))), "ball");
    EXPECT_EQ(Names(Physics::OverlapBox({5, 1, 0}, Vector3(0.2f))), "zone");
    EXPECT_EQ(Names(Physics::OverlapBox({5, 1, 0}, Vector3(0.2f), Quat::Identity(), LayerMask::Everything(),
                                        QueryTriggerInteraction::Ignore)),
              "");
    EXPECT_EQ(Names(Physics::OverlapCapsule({0, 1, 4.5f}, {0, 1, 10}, 0.1f)), "ball,wall");
    EXPECT_EQ(Names(Physics::OverlapBox({-6.5f, 0.5f, 0}, Vector3(0.2f), Quat::Identity(), LayerMask::Everything())),
              "part");
    Collider* buffer[1] = {};
    // Ball and ground both qualify here, but there is room for one. Which of them is stored is
    // left open.
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 5}, 0.5f, buffer), 1);
    EXPECT_NE(buffer[0], nullptr);
}

TEST_F(QueryTest, ClosestPointsAndPenetration) {
    Collider* ball = GameObject::Find("ball")->GetComponent<Collider>();
    EXPECT_NEAR(Vec3::Distance(ball->ClosestPoint({0, 1, 0}), {0, 1, 4}), 0.0f, 1e-3f);
    // A point inside the collider comes back unchanged rather than being pushed to the surface.
    EXPECT_EQ(ball->ClosestPoint({0, 1.2f, 5}), Vector3(0, 1.2f, 5));
    Collider* wall = GameObject::Find("wall")->GetComponent<Collider>();
    // The pose passed in replaces the wall's own one at z = 10: around the origin its half width
    // is 2, so x = 3 is clamped to 2.
    EXPECT_NEAR(Vec3::Distance(Physics::ClosestPoint({3, 1, 0}, *wall, {0, 0, 0}, Quat::Identity()), {2, 1, 0}), 0.0f,
                1e-3f);
    Collider* zone = GameObject::Find("zone")->GetComponent<Collider>();
    Vector3 direction;
    float distance = 0.0f;
    // Along z the half sizes add up to 1 + 0.25 = 1.25, and the centres are 1.1 apart, so the
    // overlap is 0.15. That is the shallowest axis, and the direction is the way the first
    // collider has to move to get clear.
    ASSERT_TRUE(Physics::ComputePenetration(*zone, {0, 0, 0}, Quat::Identity(), *wall, {0, 0, 1.1f}, Quat::Identity(),
                                            direction, distance));
    EXPECT_NEAR(distance, 0.15f, 1e-3f);
    EXPECT_NEAR(Vec3::Distance(direction, Vec3::Back()), 0.0f, 1e-3f);
    EXPECT_FALSE(Physics::ComputePenetration(*zone, {0, 0, 0}, Quat::Identity(), *wall, {0, 0, 2}, Quat::Identity(),
                                             direction, distance));
    Bounds bounds = wall->GetBounds();
    EXPECT_NEAR(Vec3::Distance(bounds.extents, {2, 1, 0.25f}), 0.0f, 1e-3f);
}

TEST_F(QueryTest, BadQueriesFindNothing) {
    RaycastHit hit;
    // Each bad query starts where a valid one would find something, such as the ball ahead or the
    // ground at the origin, so an empty result comes from the bad argument.
    EXPECT_FALSE(Physics::Raycast({0, 1, 0}, Vec3::Zero(), hit));
    EXPECT_FALSE(Physics::Raycast({std::nanf(""), 1, 0}, Vec3::Forward(), hit));
    EXPECT_FALSE(Physics::SphereCast({0, 1, -3}, -1.0f, Vec3::Forward(), hit));
    EXPECT_TRUE(Physics::OverlapBox({0, 0, 0}, {1, -1, 1}).empty());
}

} // namespace
} // namespace ob::test
