/*
 * Checks how rigid bodies behave over time: coming to rest, forces, mass properties, constraints,
 * teleports, interpolation, kinematic motion and refused input. The usual pattern is to create
 * bodies, change them through Rigidbody, advance the world with Steps, then read back the
 * transform or the velocity. Expected values come from a fixed step of 0.015 s, so another step
 * length would break several of them. Tests that need exact velocities or free motion switch
 * gravity off first, and loops that reuse one place destroy their objects before the next case.
 */
#include "PhysicsFixture.h"

#include "support/LogCapture.h"

namespace ob::test {
namespace {

class RigidbodyTest : public PhysicsTest {};

struct RestCase {
    const char* name;
    // Builds the body when called, not when the table is filled, so the ground can be made before
    // any of the bodies.
    std::function<GameObject*()> make;
    float restingY;
};

TEST_F(RigidbodyTest, ComesToRestOnGroundAtItsHeightAndSleeps) {
    const std::vector<RestCase> cases = {
        {"box",
         [&] {
             return Box("box", {0, 3, 0});
         },
         0.5f},
        {"tall box turned on its side",
         [&] {
             GameObject* go = Box("tall", {4, 3, 0}, {1, 3, 1});
             // Turned by 90 degrees about z, the 3 m side lies along x and the half height becomes
             // 0.5.
             go->GetTransform()->SetRotation(Quat::Euler(0, 0, 90));
             return go;
         },
         0.5f},
        {"sphere",
         [&] {
             return Ball("sphere", {-4, 2, 0}, 0.5f);
         },
         0.5f},
        {"capsule lying along x",
         [&] {
             GameObject* go = GameObject::Create("capsule");
             go->GetTransform()->SetPosition({0, 2, 4});
             auto* c = go->AddComponent<CapsuleCollider>();
             c->SetRadius(0.25f);
             c->SetHeight(2.0f);
             // Direction 0 is the x axis, so the capsule lies flat and rests on its radius of
             // 0.25, not on half its height.
             c->SetDirection(0);
             go->AddComponent<Rigidbody>();
             return go;
         },
         0.25f},
        {"compound of a scaled child",
         [&] {
             GameObject* root = GameObject::Create("compound");
             root->GetTransform()->SetPosition({0, 3, -4});
             GameObject* child = GameObject::Create("part", root->GetTransform());
             child->GetTransform()->SetLocalPosition({0, -1, 0});
             // Scaling the unit box by 0.5 in y gives a half height of 0.25. The underside is then
             // 1 + 0.25 = 1.25 below the root, which is the root's resting height.
             child->GetTransform()->SetLocalScale({2, 0.5f, 2});
             child->AddComponent<BoxCollider>();
             root->AddComponent<Rigidbody>();
             return root;
         },
         // The child box is 0.5 tall and sits 1 below the body's origin.
         1.25f},
    };
    Ground();
    std::vector<GameObject*> bodies;
    for (const RestCase& c : cases) {
        bodies.push_back(c.make());
    }
    // All the bodies fall in one world, placed far enough apart not to touch. 600 steps are 9 s,
    // time to land, settle and fall asleep.
    Steps(600);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto* rb = bodies[i]->GetComponent<Rigidbody>();
        EXPECT_NEAR(bodies[i]->GetTransform()->GetPosition().y, cases[i].restingY, 0.02f);
        EXPECT_LT(Vec3::Magnitude(rb->GetVelocity()), 0.05f);
        EXPECT_TRUE(rb->IsSleeping());
    }
}

TEST_F(RigidbodyTest, RestsOnTriangleMeshGround) {
    GameObject* ground = GameObject::Create("mesh ground");
    ground->AddComponent<MeshCollider>()->SetMesh(GridMesh(8, 20.0f));
    GameObject* box = Box("box", {0.3f, 2, 0.7f});
    Steps(200);
    // The mesh lies at y = 0, so a unit box resting flat on its triangles has its centre at 0.5.
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f);
}

TEST_F(RigidbodyTest, BoxesDroppedAnyWayUpSettleFlatOnAMesh) {
    GameObject* ground = GameObject::Create("mesh ground");
    ground->AddComponent<MeshCollider>()->SetMesh(GridMesh(10, 30.0f));
    std::vector<GameObject*> boxes;
    const Vector3 turns[] = {{41, 0, 3}, {5, 30, 47}, {35, 45, 0}, {10, 70, 80}, {60, 20, 30}, {0, 0, 0}};
    for (size_t i = 0; i < std::size(turns); ++i) {
        // The 3.1 m spacing is more than a unit cube's diagonal of 1.73 m, so tumbling boxes start
        // well clear of their neighbours. At a height of 1.5 even a corner pointing down, 0.87
        // below the centre, starts above the mesh.
        GameObject* box = Box("box", {-7.5f + 3.1f * static_cast<float>(i), 1.5f, 0.4f});
        box->GetTransform()->SetRotation(Quat::Euler(turns[i]));
        boxes.push_back(box);
    }
    Steps(400);
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        Transform* t = boxes[i]->GetTransform();
        EXPECT_NEAR(t->GetPosition().y, 0.5f, 0.02f);
        // Some face points straight up.
        float up = std::max({std::fabs(t->Up().y), std::fabs(t->Right().y), std::fabs(t->Forward().y)});
        // The absolute values accept any of the six faces as the top one. A limit of 0.999 allows
        // a tilt of about 2.6 degrees.
        EXPECT_GT(up, 0.999f);
    }
}

TEST_F(RigidbodyTest, BoxOnAMeshSlopeHoldsOrSlidesByItsFriction) {
    struct Case {
        float degrees;
        bool slides; // friction 0.6 holds up to atan(0.6) = 31 degrees
    };
    for (const Case& c : {Case{20.0f, false}, Case{40.0f, true}}) {
        SCOPED_TRACE(c.degrees);
        GameObject* slope = GameObject::Create("slope");
        slope->GetTransform()->SetRotation(Quat::Euler(0, 0, c.degrees));
        slope->AddComponent<MeshCollider>()->SetMesh(GridMesh(6, 30.0f));
        // Starts at 0.55 in the slope's own space, 0.05 above the resting height, so the box
        // begins just off the surface and not inside it.
        GameObject* box = Box("box", slope->GetTransform()->TransformPoint({0.4f, 0.55f, 0.3f}));
        box->GetTransform()->SetRotation(slope->GetTransform()->GetRotation());
        // 100 steps are 1.5 s. At 40 degrees the box gains about 9.81 * (sin 40 - 0.6 * cos 40) =
        // 1.8 m/s², roughly 2 m of sliding, well past the 1 m limit below.
        Steps(100);
        float travelled = Vec3::Distance(box->GetTransform()->GetPosition(),
                                         slope->GetTransform()->TransformPoint({0.4f, 0.5f, 0.3f}));
        EXPECT_EQ(travelled > 1.0f, c.slides) << travelled;
        // Still on the slope, not through it.
        EXPECT_NEAR(slope->GetTransform()->InverseTransformPoint(box->GetTransform()->GetPosition()).y, 0.5f, 0.03f);
        // Both go at once, because the next slope is built around the same origin and would cut
        // through these.
        DestroyImmediate(box);
        DestroyImmediate(slope);
    }
}

TEST_F(RigidbodyTest, ForceModesChangeVelocityByTheirRules) {
    struct Case {
        ForceMode mode;
        // Force and Acceleration act over the step's 0.015 s, Impulse and VelocityChange at once;
        // Force and Impulse are also divided by the mass. So the four speeds are 0.075, 0.15, 5
        // and 10.
        float expectedSpeed; // after one step of (10, 0, 0) on 2 kg
    };
    const Case cases[] = {
        {ForceMode::Force, 10.0f / 2.0f * 0.015f},
        {ForceMode::Acceleration, 10.0f * 0.015f},
        {ForceMode::Impulse, 10.0f / 2.0f},
        {ForceMode::VelocityChange, 10.0f},
    };
    Physics::SetGravity(Vec3::Zero());
    for (const Case& c : cases) {
        GameObject* go = Box("box", {0, 0, 0}, Vector3(1.0f), 2.0f);
        auto* rb = go->GetComponent<Rigidbody>();
        rb->SetAngularDrag(0.0f);
        rb->AddForce({10, 0, 0}, c.mode);
        Steps(1);
        EXPECT_NEAR(rb->GetVelocity().x, c.expectedSpeed, 1e-4f) << static_cast<int>(c.mode);
        // The next case makes its box at the same spot, and a leftover one would push it away.
        DestroyImmediate(go);
    }
}

TEST_F(RigidbodyTest, ForceAtPositionAndTorqueSpinTheBody) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* a = Box("a", {0, 0, 0});
    GameObject* b = Box("b", {5, 0, 0});
    auto* ra = a->GetComponent<Rigidbody>();
    auto* rb = b->GetComponent<Rigidbody>();
    // A unit cube of 1 kg has I = 1/6 about each axis.
    ra->AddForceAtPosition({0, 1, 0}, {0.5f, 0, 0}, ForceMode::Impulse);
    // Acceleration mode leaves the inertia out: 1 rad/s² for 0.015 s gives 0.015 rad/s. Divided by
    // I = 1/6 it would be six times as much.
    rb->AddTorque({0, 0, 1}, ForceMode::Acceleration);
    Steps(1);
    EXPECT_NEAR(ra->GetVelocity().y, 1.0f, 1e-3f);
    // The impulse acts 0.5 m from the centre, an angular impulse of 0.5, and dividing by I = 1/6
    // gives 3 rad/s. The push also moves the centre at the full 1 m/s, as if it had gone through
    // the middle.
    EXPECT_NEAR(ra->GetAngularVelocity().z, 0.5f * 6.0f, 1e-2f);
    EXPECT_NEAR(rb->GetAngularVelocity().z, 0.015f, 1e-4f);
    // A point's velocity is that of the centre plus the spin times the arm: 1 + 3 * 0.5 = 2.5.
    EXPECT_NEAR(ra->GetPointVelocity({0.5f, 0, 0}).y, 1.0f + 3.0f * 0.5f, 1e-2f);
}

TEST_F(RigidbodyTest, CentreOfMassIsAutomaticUntilSetAndAgainAfterReset) {
    GameObject* go = Box("box", {0, 0, 0});
    auto* rb = go->GetComponent<Rigidbody>();
    EXPECT_TRUE(rb->IsCenterOfMassAutomatic());
    {
        test::LogCapture capture;
        rb->SetCenterOfMass({NAN, 0, 0});
    }
    EXPECT_TRUE(rb->IsCenterOfMassAutomatic()) << "a refused centre leaves it automatic";
    rb->SetCenterOfMass({0, 0.25f, 0});
    EXPECT_FALSE(rb->IsCenterOfMassAutomatic());
    // Copied before the reset below, while the centre is still the one set by hand.
    GameObject* copy = Instantiate(go);
    EXPECT_FALSE(copy->GetComponent<Rigidbody>()->IsCenterOfMassAutomatic()) << "copies keep the set centre";
    rb->ResetCenterOfMass();
    EXPECT_TRUE(rb->IsCenterOfMassAutomatic());
    EXPECT_NEAR(rb->GetCenterOfMass().y, 0.0f, 1e-5f);
}

TEST_F(RigidbodyTest, CentreOfMassAndInertiaFollowTheColliders) {
    GameObject* root = GameObject::Create("root");
    GameObject* heavy = GameObject::Create("heavy", root->GetTransform());
    heavy->GetTransform()->SetLocalPosition({2, 0, 0});
    heavy->AddComponent<BoxCollider>()->SetSize({2, 2, 2}); // 8 m³
    GameObject* light = GameObject::Create("light", root->GetTransform());
    light->GetTransform()->SetLocalPosition({-2, 0, 0});
    light->AddComponent<BoxCollider>(); // 1 m³
    auto* rb = root->AddComponent<Rigidbody>();
    rb->SetMass(9.0f);
    // Each box counts by its volume: (8 * 2 - 1 * 2) / 9 = 1.56, pulled towards the larger one.
    EXPECT_NEAR(rb->GetCenterOfMass().x, (8.0f * 2 - 1.0f * 2) / 9.0f, 1e-4f);
    rb->SetCenterOfMass({0, 1, 0});
    // The centre is given in the body's local space. The root is unmoved at the origin, so the
    // world value is the same.
    EXPECT_NEAR(Vec3::Distance(rb->GetWorldCenterOfMass(), {0, 1, 0}), 0.0f, 1e-4f);
    rb->SetInertiaTensor({1, 2, 3});
    EXPECT_EQ(rb->GetInertiaTensor(), Vector3(1, 2, 3));
    // Values set by hand stay until they are reset; after that the colliders decide again, as the
    // return to 14/9 shows.
    rb->ResetCenterOfMass();
    rb->ResetInertiaTensor();
    EXPECT_NEAR(rb->GetCenterOfMass().x, 14.0f / 9.0f, 1e-4f);
    // Both boxes lie on the x axis: the principal axis with the smallest moment is x.
    Vector3 inertia = rb->GetInertiaTensor();
    // The tensor lists moments along its own principal axes, in no assumed order. So the test
    // finds the index of the smallest, turns that unit axis into body space with the tensor's
    // rotation and accepts either sign.
    int smallest = inertia.x <= inertia.y && inertia.x <= inertia.z ? 0 : (inertia.y <= inertia.z ? 1 : 2);
    Vector3 unit(0.0f);
    unit[smallest] = 1.0f;
    EXPECT_GT(std::fabs((rb->GetInertiaTensorRotation() * unit).x), 0.99f);
}

TEST_F(RigidbodyTest, FrozenAxesDoNotMove) {
    Ground();
    GameObject* box = Box("box", {0, 3, 0});
    auto* rb = box->GetComponent<Rigidbody>();
    rb->SetConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation);
    // The upward speed and the torque work against the frozen axes, and gravity pulls on y as
    // well. Only x is free to travel: 1 m/s over 20 steps is 0.3 m, above the 0.2 asked for.
    rb->SetVelocity({1, 5, 0});
    rb->AddTorque({0, 10, 0}, ForceMode::Impulse);
    Steps(20);
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 3.0f, 1e-4f);
    EXPECT_GT(box->GetTransform()->GetPosition().x, 0.2f);
    EXPECT_NEAR(Quat::Angle(box->GetTransform()->GetRotation(), Quat::Identity()), 0.0f, 0.01f);
}

TEST_F(RigidbodyTest, TransformMovedByCodeTeleportsAndKeepsVelocity) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* box = Box("box", {0, 0, 0});
    auto* rb = box->GetComponent<Rigidbody>();
    rb->SetVelocity({1, 0, 0});
    Steps(1);
    box->GetTransform()->SetPosition({10, 0, 0});
    Steps(1);
    // The step continues from the new place: 10 + 1 * 0.015. Had the body overwritten the
    // transform with its old pose, x would be about 0.03.
    EXPECT_NEAR(box->GetTransform()->GetPosition().x, 10.015f, 1e-3f);
    EXPECT_NEAR(rb->GetVelocity().x, 1.0f, 1e-4f);
    // SetPosition shows in both the body and the transform at once, with no step in between.
    rb->SetPosition({-5, 0, 0});
    EXPECT_NEAR(rb->GetPosition().x, -5.0f, 1e-5f);
    EXPECT_NEAR(box->GetTransform()->GetPosition().x, -5.0f, 1e-5f);
}

TEST_F(RigidbodyTest, InterpolatedRenderPoseLiesBetweenTheLastTwoSteps) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* box = Box("box", {0, 0, 0});
    auto* rb = box->GetComponent<Rigidbody>();
    rb->SetInterpolation(RigidbodyInterpolation::Interpolate);
    rb->SetVelocity({2, 0, 0});
    Steps(2);
    float last = rb->GetPosition().x;
    // At 2 m/s the last two poses are 0.03 m apart. Interpolation runs from the older one at 0 to
    // the newest at 1, while extrapolation goes on past the newest, by 0.015 m at 0.5.
    EXPECT_NEAR(rb->GetRenderPose(1.0f).position.x, last, 1e-5f);
    EXPECT_NEAR(rb->GetRenderPose(0.0f).position.x, last - 0.03f, 1e-4f);
    EXPECT_NEAR(rb->GetRenderPose(0.5f).position.x, last - 0.015f, 1e-4f);
    rb->SetInterpolation(RigidbodyInterpolation::Extrapolate);
    EXPECT_NEAR(rb->GetRenderPose(0.5f).position.x, last + 0.015f, 1e-4f);
    // A third of a step past the last one.
    engine.Tick(0.005);
    // A tick of 0.005 s is too short for another step, so it stays over as 0.005 / 0.015 of one.
    EXPECT_NEAR(Physics::InterpolationAlpha(), 1.0f / 3.0f, 1e-3f);
}

TEST_F(RigidbodyTest, KinematicBodyMovesToItsTargetAndPushes) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* pusher = Box("pusher", {0, 0, 0});
    auto* kinematic = pusher->GetComponent<Rigidbody>();
    kinematic->SetIsKinematic(true);
    GameObject* box = Box("box", {1.2f, 0, 0});
    for (int i = 1; i <= 40; ++i) {
        // The target moves 0.05 m per step, about 3.3 m/s, and is set again before each step. The
        // faces start 0.2 m apart, so the push begins after about four steps.
        kinematic->MovePosition({0.05f * i, 0, 0});
        Steps(1);
    }
    EXPECT_NEAR(pusher->GetTransform()->GetPosition().x, 2.0f, 1e-4f);
    // With the pusher at 2 and two half widths of 0.5, a box that was pushed and not passed
    // through is at 3 or more; 2.9 leaves room for slight overlap.
    EXPECT_GT(box->GetTransform()->GetPosition().x, 2.9f);
    EXPECT_GT(box->GetComponent<Rigidbody>()->GetVelocity().x, 1.0f);
}

TEST_F(RigidbodyTest, ScriptModeStepsOnlyWhenAsked) {
    Physics::SetSimulationMode(SimulationMode::Script);
    GameObject* box = Box("box", {0, 5, 0});
    Steps(10);
    // An exact comparison, because in script mode the engine's own ticks must not move the body at
    // all.
    EXPECT_EQ(box->GetTransform()->GetPosition().y, 5.0f);
    for (int i = 0; i < 10; ++i) {
        Physics::Simulate(0.01f);
    }
    // Ten calls of 0.01 s add up to 0.1 s of gravity, whatever the engine's own step length is.
    EXPECT_NEAR(box->GetComponent<Rigidbody>()->GetVelocity().y, -9.81f * 0.1f, 1e-3f);
    EXPECT_LT(box->GetTransform()->GetPosition().y, 5.0f);
}

TEST_F(RigidbodyTest, BadValuesAreLoggedAndTheWorldStaysFinite) {
    LogCapture log;
    Ground();
    GameObject* box = Box("box", {0, 2, 0});
    auto* rb = box->GetComponent<Rigidbody>();
    const float nan = std::nanf("");
    rb->AddForce({nan, 0, 0});
    rb->SetVelocity({0, nan, 0});
    rb->SetAngularVelocity({INFINITY, 0, 0});
    rb->SetPosition({nan, 0, 0});
    rb->AddTorque({0, 0, nan}, ForceMode::Impulse);
    rb->SetMass(0.0f);
    rb->SetMass(-3.0f);
    // A valid mass after two refused ones, so the body goes on with usable mass.
    rb->SetMass(2.0f);
    box->GetComponent<BoxCollider>()->SetSize({0, -1, 1});
    GameObject* ball = Ball("ball", {3, 2, 0});
    ball->GetComponent<SphereCollider>()->SetRadius(nan);
    Steps(200);
    EXPECT_TRUE(log.Contains("not finite", LogLevel::Error));
    EXPECT_TRUE(log.Contains("not positive", LogLevel::Error));
    // Errors may come from the physics category alone. Another category would mean that a bad
    // value got past the setters into other code.
    for (const auto& line : log.Lines()) {
        if (line.level >= LogLevel::Error) {
            EXPECT_EQ(line.category, "Physics") << line.message;
        }
    }
    // Clamped to a millimetre-thin rod and a millimetre ball lying on the ground, not lost.
    for (GameObject* go : {box, ball}) {
        Vector3 p = go->GetTransform()->GetPosition();
        EXPECT_TRUE(Vec3::IsFinite(p));
        // The wide tolerance covers whatever tiny size the bad dimensions ended up as; a body that
        // fell through the ground would be far below it in the 3 s simulated.
        EXPECT_NEAR(p.y, 0.0f, 0.1f) << go->GetName();
    }
}

TEST_F(RigidbodyTest, VelocityIterationsAreKeptPerBodyAndTravelWithCopies) {
    LogCapture log;
    GameObject* box = Box("box", {0, 2, 0});
    auto* rb = box->GetComponent<Rigidbody>();
    EXPECT_EQ(rb->GetSolverVelocityIterations(), 1);
    rb->SetSolverVelocityIterations(3);
    rb->SetSolverIterations(8);
    GameObject* other = Box("other", {3, 2, 0});
    EXPECT_EQ(other->GetComponent<Rigidbody>()->GetSolverVelocityIterations(), 1) << "the count is per body";

    GameObject* copy = Instantiate(box);
    // The copy gets both counts as they stand at this moment; later changes to the original do not
    // reach it.
    EXPECT_EQ(copy->GetComponent<Rigidbody>()->GetSolverVelocityIterations(), 3);
    EXPECT_EQ(copy->GetComponent<Rigidbody>()->GetSolverIterations(), 8);

    rb->SetSolverVelocityIterations(0);
    // Zero is raised to 1 and logged as an error; the earlier value of 3 is not kept.
    EXPECT_EQ(rb->GetSolverVelocityIterations(), 1);
    EXPECT_TRUE(log.Contains("must be at least 1", LogLevel::Error));
    Steps(10);
    EXPECT_EQ(copy->GetComponent<Rigidbody>()->GetSolverVelocityIterations(), 3) << "stepping keeps it";
}

} // namespace
} // namespace ob::test
