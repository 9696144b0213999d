/*
 * Runs colliders through the physics API and checks what the simulation, the ray queries and the
 * getters report about them. A test builds its objects, advances the world with Steps or queries
 * it directly, and compares the outcome with numbers worked out from box sizes and speeds. Contact
 * events come from objects passed to Log and collect in the fixture's events list, so a test that
 * loops over cases clears it each time round. Edits made behind a collider's back, to a shared
 * mesh or a transform, count only once the collider or the world is told. The last test sets
 * fields through the component registry instead of calling the setters.
 */
#include "PhysicsFixture.h"

#include "support/LogCapture.h"

namespace ob::test {
namespace {

class ColliderTest : public PhysicsTest {};

TEST_F(ColliderTest, RebuiltMeshCollidesWithItsNewShapeAndKeepsTheVelocity) {
    struct Case {
        const char* name;
        bool inPlace; // change the shared mesh and call RebuildMesh, rather than give a new mesh
    };
    // Without gravity the car neither sinks below the wall nor changes speed, so its 3 m/s can
    // only be altered by the rebuild or by the hit.
    Physics::SetGravity(Vec3::Zero());
    for (const Case& c : {Case{"new mesh", false}, Case{"changed in place", true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        GameObject* wall = GameObject::Create("wall");
        wall->GetTransform()->SetPosition({5, 0, 0});
        wall->AddComponent<BoxCollider>();
        GameObject* car = GameObject::Create("car");
        std::shared_ptr<CollisionMesh> mesh = BoxMesh(Vector3(-0.5f), Vector3(0.5f));
        auto* collider = car->AddComponent<MeshCollider>();
        collider->SetConvex(true);
        collider->SetMesh(mesh);
        auto* rb = car->AddComponent<Rigidbody>();
        rb->SetVelocity({3, 0, 0});
        // Written by the callback during Steps, so it has to outlive them. It stays 0 if no
        // contact is reported, and the check against 3.0 then fails too.
        float xAtEnter = 0.0f;
        Log(car)->onCollisionEnter = [&](ContactLog& self, const Collision&) {
            xAtEnter = self.GetTransform()->GetPosition().x;
        };
        // The body has to be simulated and moving before its shape changes, yet still be short of
        // x = 3, where the dented face would already reach the wall.
        Steps(10);
        // The dent: the front face pushed out by a metre.
        if (c.inPlace) {
            // Only the vertices in front of the centre move, so the box that spanned -0.5 to 0.5
            // along x now spans -0.5 to 1.5, the same shape the other branch passes to SetMesh.
            for (Vector3& p : mesh->positions) {
                p.x = p.x > 0.0f ? 1.5f : p.x;
            }
            collider->RebuildMesh();
        } else {
            collider->SetMesh(BoxMesh({-0.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f}));
        }
        // One step is enough to show a body that was stopped or recreated by the rebuild: it would
        // no longer carry its 3 m/s.
        Steps(1);
        EXPECT_NEAR(rb->GetVelocity().x, 3.0f, 1e-3f);
        EXPECT_NEAR(collider->GetBounds().Max().x, car->GetTransform()->GetPosition().x + 1.5f, 0.02f);
        Steps(80);
        // With the old shape the car would first touch at x = 4.5 - 0.5 = 4.0, so the position at
        // the Enter tells which mesh the solver used.
        EXPECT_EQ(Count("CollisionEnter", "car", "wall"), 1);
        // The front face (1.5 ahead of the origin) meets the wall's face at 4.5.
        EXPECT_NEAR(xAtEnter, 3.0f, 0.06f);
        DestroyImmediate(car);
        DestroyImmediate(wall);
    }
}

// A collider belongs to the nearest Rigidbody on its own object or above it in the hierarchy.
// Adding a body, re-parenting and removing a body must each work out that owner again at once,
// without a step in between.
TEST_F(ColliderTest, PartsMoveBetweenBodies) {
    Ground(-5.0f);
    GameObject* car = GameObject::Create("car");
    GameObject* door = GameObject::Create("door", car->GetTransform());
    door->GetTransform()->SetLocalPosition({1, 0, 0});
    auto* doorCollider = door->AddComponent<BoxCollider>();
    GameObject* hood = GameObject::Create("hood", car->GetTransform());
    hood->GetTransform()->SetLocalPosition({-1, 0, 0});
    auto* hoodCollider = hood->AddComponent<BoxCollider>();
    auto* carBody = car->AddComponent<Rigidbody>();
    // A kinematic car hangs still, so once the door has a dynamic body of its own, only the door
    // should drop.
    carBody->SetIsKinematic(true);
    // Unit boxes at x = +1 and x = -1 balance at 0. When the door leaves, only the hood at -1
    // counts and the centre moves there.
    EXPECT_NEAR(carBody->GetCenterOfMass().x, 0.0f, 1e-4f);
    EXPECT_EQ(doorCollider->GetAttachedRigidbody(), carBody);

    // The door tears off: its own body takes its collider from the car's compound.
    auto* doorBody = door->AddComponent<Rigidbody>();
    EXPECT_EQ(doorCollider->GetAttachedRigidbody(), doorBody);
    EXPECT_EQ(hoodCollider->GetAttachedRigidbody(), carBody);
    EXPECT_NEAR(carBody->GetCenterOfMass().x, -1.0f, 1e-4f);
    RaycastHit hit;
    // The ray comes down at x = 1, above the door alone, and checks that queries name the new
    // owner as well as the collider's getter does.
    ASSERT_TRUE(Physics::Raycast({1, 5, 0}, Vec3::Down(), hit));
    EXPECT_EQ(hit.rigidbody.Get(), doorBody);
    Steps(30);
    EXPECT_LT(door->GetTransform()->GetPosition().y, -0.5f) << "the door falls on its own";
    EXPECT_NEAR(hood->GetTransform()->GetPosition().y, 0.0f, 1e-4f);

    // Re-parented under the door, the hood joins the door's body.
    hood->GetTransform()->SetParent(door->GetTransform());
    EXPECT_EQ(hoodCollider->GetAttachedRigidbody(), doorBody);
    Steps(5);
    // Without its body the door's colliders go back to the car.
    DestroyImmediate(doorBody);
    // Only the Rigidbody component was destroyed. The door object is still a child of the car and
    // the hood a child of the door, so the search upwards from both ends at the car's body.
    EXPECT_EQ(doorCollider->GetAttachedRigidbody(), carBody);
    EXPECT_EQ(hoodCollider->GetAttachedRigidbody(), carBody);
    Steps(5);
    DestroyImmediate(car);
    Steps(5);
    // Destroying the car takes its children along. The ground is still there, so a count of 0 also
    // means that it is not counted as a body.
    EXPECT_EQ(World().BodyCount(), 0u);
}

TEST_F(ColliderTest, MovedStaticCollidersReachQueriesAtTheDefinedPoint) {
    GameObject* box = GameObject::Create("box");
    box->AddComponent<BoxCollider>();
    // A newly added collider can be found straight away; it is only later transform changes that
    // wait for a sync.
    EXPECT_TRUE(Physics::Raycast({0, 5, 0}, Vec3::Down()));
    box->GetTransform()->SetPosition({10, 0, 0});
    EXPECT_TRUE(Physics::Raycast({0, 5, 0}, Vec3::Down())) << "not synced yet";
    Physics::SyncTransforms();
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, Vec3::Down()));
    // From here on a query picks up pending transform changes by itself, so the two moves below
    // need no SyncTransforms call.
    Physics::SetAutoSyncTransforms(true);
    box->GetTransform()->SetPosition({0, 0, 0});
    EXPECT_TRUE(Physics::Raycast({0, 5, 0}, Vec3::Down()));
    // The box is now 0.1 wide and reaches only to x = 0.05. The ray at 0.2 would still hit the
    // unscaled box, which reaches 0.5.
    box->GetTransform()->SetLocalScale({0.1f, 1, 1});
    EXPECT_FALSE(Physics::Raycast({0.2f, 5, 0}, Vec3::Down())) << "scaled down";
}

TEST_F(ColliderTest, MaterialsCombineFrictionAndBounce) {
    GameObject* ground = Ground();
    auto groundMaterial = std::make_shared<PhysicMaterial>();
    groundMaterial->dynamicFriction = groundMaterial->staticFriction = 1.0f;
    // The ground keeps its default combine modes, so the expected results rest on the mode set on
    // each box deciding for the pair.
    ground->GetComponent<Collider>()->SetSharedMaterial(groundMaterial);
    struct Case {
        float friction;
        PhysicMaterialCombine combine;
        bool slides;
    };
    const Case cases[] = {
        {0.0f, PhysicMaterialCombine::Minimum, true},
        {0.0f, PhysicMaterialCombine::Average, false}, // 0.5 against the ground's 1
        {0.0f, PhysicMaterialCombine::Multiply, true},
    };
    std::vector<GameObject*> boxes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Spaced 3 m apart along z and started at resting height, the boxes slide along x without
        // touching each other.
        GameObject* box = Box("box", {0, 0.5f, 3.0f * i});
        PhysicMaterial& m = box->GetComponent<Collider>()->GetMaterial();
        m.dynamicFriction = m.staticFriction = cases[i].friction;
        m.frictionCombine = cases[i].combine;
        // With friction 0.5 and gravity near 9.8 a box stops after about 16 / (2 * 0.5 * 9.8) =
        // 1.6 m, well short of the 5 m limit, while one without friction keeps its speed and
        // passes it.
        box->GetComponent<Rigidbody>()->SetVelocity({4, 0, 0});
        boxes.push_back(box);
    }
    GameObject* ball = Ball("ball", {-10, 3, 0});
    PhysicMaterial& bouncy = ball->GetComponent<Collider>()->GetMaterial();
    bouncy.bounciness = 1.0f;
    // Maximum lets the ball's 1 win over the ground's bounciness, which is never set here.
    bouncy.bounceCombine = PhysicMaterialCombine::Maximum;
    float highest = 0.0f;
    bool landed = false;
    for (int i = 0; i < 100; ++i) {
        Steps(1);
        float y = ball->GetTransform()->GetPosition().y;
        // The height is recorded only after the first touchdown; otherwise the starting height of
        // 3 would always be the maximum.
        landed = landed || y < 0.6f;
        if (landed) {
            highest = std::max(highest, y);
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        float x = boxes[i]->GetTransform()->GetPosition().x;
        EXPECT_EQ(x > 5.0f, cases[i].slides) << i << " slid to " << x;
    }
    // Bullet loses some energy in the hit; an averaged bounciness of 0.5 would reach only about 1.1.
    EXPECT_GT(highest, 2.2f) << "an elastic ball bounces back most of the way it fell";
}

// A faulty mesh must neither stop the simulation nor take its good triangles down with it: an
// empty one is reported as an error, a partly bad one as a warning.
TEST_F(ColliderTest, BadMeshesAreLoggedAndSkipped) {
    LogCapture log;
    GameObject* empty = GameObject::Create("empty");
    empty->AddComponent<MeshCollider>()->SetMesh(std::make_shared<CollisionMesh>());
    auto broken = GridMesh(2, 4.0f);
    broken->positions[0] = Vector3(std::nanf(""), 0, 0);
    // Three indices are added so that the list still divides into whole triangles; this one points
    // past the vertices and also uses the NaN vertex 0.
    broken->indices.push_back(999);
    broken->indices.push_back(0);
    broken->indices.push_back(1);
    GameObject* ground = GameObject::Create("partly broken");
    ground->AddComponent<MeshCollider>()->SetMesh(broken);
    GameObject* box = Box("box", {1, 2, 1});
    Steps(100);
    EXPECT_TRUE(log.Contains("no triangles", LogLevel::Error));
    EXPECT_TRUE(log.Contains("skipped", LogLevel::Warning));
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f) << "the good triangles still hold";
    // A collider without a shape still answers with bounds of zero size.
    EXPECT_EQ(empty->GetComponent<Collider>()->GetBounds().Size(), Vec3::Zero());
}

TEST_F(ColliderTest, MeshBoundsFollowTheMeshGivenAndItsInPlaceChanges) {
    auto* collider = GameObject::Create("hull")->AddComponent<MeshCollider>();
    EXPECT_EQ(collider->GetMeshBounds().extents, Vec3::Zero()) << "no mesh yet";
    std::shared_ptr<CollisionMesh> mesh = BoxMesh(Vector3(-1.0f, 0.0f, -2.0f), Vector3(1.0f, 3.0f, 2.0f));
    collider->SetMesh(mesh);
    EXPECT_EQ(collider->GetMeshBounds().Min(), Vector3(-1.0f, 0.0f, -2.0f));
    EXPECT_EQ(collider->GetMeshBounds().Max(), Vector3(1.0f, 3.0f, 2.0f));
    // Changed in place: the bounds are worked out again once the collider is told.
    for (Vector3& p : mesh->positions) {
        p *= 2.0f;
    }
    // The shared vertices were doubled without the collider knowing, so it must be told before its
    // bounds can go from (1, 3, 2) to (2, 6, 4).
    collider->RebuildMesh();
    EXPECT_EQ(collider->GetMeshBounds().Max(), Vector3(2.0f, 6.0f, 4.0f));
    collider->SetMesh(BoxMesh(Vector3(0.0f), Vector3(0.5f)));
    EXPECT_EQ(collider->GetMeshBounds().Max(), Vector3(0.5f));
}

} // namespace
} // namespace ob::test

#include "platform/core/ComponentRegistry.h"
#include "platform/physics/ConfigurableJoint.h"

namespace ob::test {
namespace {

// Fields read through the registry must have the same effects as the setters, such as rebuilding
// the collider's shape, and not merely store a value.
TEST_F(ColliderTest, SceneFilesSetPhysicsFieldsThroughTheSetters) {
    // Starts from an empty registry, so that the names used below come from RegisterComponents
    // alone; the reset at the end leaves none behind.
    ComponentRegistry::Reset();
    Physics::RegisterComponents();
    GameObject* go = GameObject::Create("crate");
    auto* box = dynamic_cast<BoxCollider*>(go->AddComponentByName("BoxCollider"));
    auto* rb = dynamic_cast<Rigidbody*>(go->AddComponentByName("Rigidbody"));
    auto* joint = dynamic_cast<ConfigurableJoint*>(go->AddComponentByName("ConfigurableJoint"));
    // The components are dereferenced below, so a null from a failed cast has to end the test
    // here.
    ASSERT_NE(box, nullptr);
    ASSERT_NE(rb, nullptr);
    ASSERT_NE(joint, nullptr);
    // Type and field must both be registered, since the lookups are dereferenced directly.
    auto read = [](const char* type, const char* field, Component& c, const nlohmann::json& value) {
        ComponentRegistry::Find(type)->FindField(field)->read(c, value, {});
    };
    read("BoxCollider", "size", *box, {2, 1, 2});
    read("Rigidbody", "mass", *rb, 5.0);
    // JSON has no infinity, so null stands for a joint that never breaks; the last check confirms
    // that it is written back as null.
    read("ConfigurableJoint", "breakForce", *joint, nullptr);
    read("ConfigurableJoint", "yMotion", *joint, 1);
    read("ConfigurableJoint", "swapBodies", *joint, true);
    read("ConfigurableJoint", "configuredInWorldSpace", *joint, true);
    read("ConfigurableJoint", "massScale", *joint, 2.0);
    read("ConfigurableJoint", "connectedMassScale", *joint, 0.5);
    EXPECT_EQ(box->GetSize(), Vector3(2, 1, 2));
    EXPECT_NEAR(box->GetBounds().Size().x, 2.0f, 1e-4f) << "the awake collider was rebuilt";
    EXPECT_EQ(rb->GetMass(), 5.0f);
    EXPECT_TRUE(std::isinf(joint->GetBreakForce()));
    EXPECT_EQ(joint->GetYMotion(), JointMotion::Limited);
    EXPECT_TRUE(joint->GetSwapBodies());
    EXPECT_TRUE(joint->GetConfiguredInWorldSpace());
    EXPECT_EQ(joint->GetMassScale(), 2.0f);
    EXPECT_EQ(joint->GetConnectedMassScale(), 0.5f);
    EXPECT_TRUE(ComponentRegistry::Find("ConfigurableJoint")->FindField("breakForce")->write(*joint).is_null());
    ComponentRegistry::Reset();
}

} // namespace
} // namespace ob::test
