/*
 * Tests when a standing dummy falls, what its foot accepts as ground, and how motion, colliders
 * and a held item pass between the standing body and the ragdoll. Dummies come from BuildDummy,
 * whose callback changes parts before the controller wakes. Some tests tick the engine and wait
 * for a fall; others call CheckStandingSupport, OnCollisionEnter or OnAll directly, so that a
 * single rule is tested apart from the simulation. The list of active controllers and the
 * component registry are static, so the fixture resets them.
 */
#include "DummyFixture.h"

#include "occupants/DummySetup.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Layers.h"
#include "platform/physics/Collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <utility>

namespace occupants_test {
namespace {

using ob::Vector3;

// A new engine is made for each test, and TearDown clears the static lists before that engine is
// destroyed.
class ManControllerTest : public ::testing::Test {
protected:
    ob::Engine engine;
    void SetUp() override { ManController::ResetControllers(); }
    void TearDown() override {
        ManController::ResetControllers();
        ob::ComponentRegistry::Reset();
    }
    // Rounds to the nearest number of steps, so a quotient just under a whole number loses no
    // step: 0.3 s gives 20 ticks, and 0.2 s gives 13.
    void Run(float seconds) {
        for (int i = 0; i < std::lround(seconds / Step); ++i) {
            engine.Tick(Step);
        }
    }
};

TEST_F(ManControllerTest, FallTriggers) {
    struct Case {
        const char* name;
        float tiltDegrees; // about z, at the start
        Vector3 velocity;  // given to the standing body at the start
        float dropHeight;  // metres above the ground at the start
        bool falls;        // within 2 s
    };
    // The cases lie on both sides of each limit: 20 degrees recovers and 27 does not. With gravity
    // at 9.81 m/s², a 3 cm drop lands at about 0.77 m/s, under the 1.1 m/s that counts as a fall.
    // The sinking case starts 0.3 m up, so that it is moving down freely when it is checked.
    const Case cases[] = {
        {"at rest", 0.0f, Vector3(0.0f), 0.0f, false},
        {"tilted 20 degrees rights itself", 20.0f, Vector3(0.0f), 0.0f, false},
        {"tilted 27 degrees", 27.0f, Vector3(0.0f), 0.0f, true},
        {"sinking at 1.1 m/s", 0.0f, Vector3(0.0f, -1.1f, 0.0f), 0.3f, true},
        {"sliding at 1.3 m/s", 0.0f, Vector3(1.3f, 0.0f, 0.0f), 0.0f, true},
        {"dropped 3 cm lands softly", 0.0f, Vector3(0.0f), 0.03f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
        Dummy d = BuildDummy(Vector3(0.0f, c.dropHeight, 0.0f));
        if (c.tiltDegrees != 0.0f) {
            // Turned about the foot's edge, so that the foot stays on the ground.
            d.root->GetTransform()->RotateAround(Vector3(0.5f * Dummy::FootWidth, 0.0f, 0.0f), ob::Vec3::Forward(),
                                                 c.tiltDegrees);
            // The body's pose is set to match the turned transform, so the first step starts from
            // the tilt and not from the upright pose.
            d.standing->SetPosition(d.root->GetTransform()->GetPosition());
            d.standing->SetRotation(d.root->GetTransform()->GetRotation());
        }
        d.standing->SetVelocity(c.velocity);
        // Gives the number of the step at which it fell, or -1 if it stood for the full 2 s, so
        // zero or more means a fall.
        const int fell = StepsUntilFall(engine, d, 2.0f);
        EXPECT_EQ(fell >= 0, c.falls) << "fell after " << fell << " steps";
        // Of the cases that fall, only the 27 degree tilt starts without velocity. It must go down
        // at the first step, with no waiting time.
        if (c.falls && c.velocity == Vector3(0.0f)) {
            EXPECT_EQ(fell, 1) << "a tilt past the limit drops it at once";
        }
        if (!c.falls) {
            // An up component of 0.995 is a lean of under 6 degrees, so the dummy tilted by 20
            // degrees must have righted itself and not merely have stayed up.
            EXPECT_GT(UpDot(d), 0.995f);
        }
        ob::DestroyImmediate(d.root);
        ob::DestroyImmediate(ground);
    }
}

// Uses no fixture, because each run needs an engine of its own that ends with the run.
TEST(ManControllerBalanceTest, AtRestItGetsNoBalanceTorque) {
    // The same dummy with and without balance, each in a world of its own: inside the dead band no
    // torque is applied at all, so both move exactly alike.
    auto settle = [](float strength, float damping) {
        ob::Engine world;
        ManController::ResetControllers();
        Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
        Dummy d = BuildDummy(Vector3(0.0f));
        d.man->balanceStrength = strength;
        d.man->balanceDamping = damping;
        // 100 steps are 1.5 s, long enough for many support checks and for the foot to settle.
        for (int i = 0; i < 100; ++i) {
            world.Tick(Step);
        }
        EXPECT_TRUE(d.man->IsStanding());
        EXPECT_TRUE(d.man->hasSupport);
        // Returned as values, because the dummy's world ends with this lambda.
        return std::make_pair(d.standing->GetRotation(), d.standing->GetAngularVelocity());
    };
    const auto balanced = settle(100.0f, 18.0f);
    const auto unbalanced = settle(0.0f, 0.0f);
    // Compared exactly, without a tolerance, so that even a tiny torque in one of the runs would
    // show. This relies on two equal worlds stepping identically.
    EXPECT_EQ(balanced.first, unbalanced.first);
    EXPECT_EQ(balanced.second, unbalanced.second);
    // Rules out that both runs agree because both dummies leaned over alike; 0.9999 allows less
    // than one degree.
    EXPECT_GT((balanced.first * ob::Vec3::Up()).y, 0.9999f);
}

// The foot over ground at some of its five probe points only: a small pad of ground under each.
TEST_F(ManControllerTest, FallsAtTheSecondFailedSupportCheck) {
    struct Case {
        const char* name;
        std::vector<Vector3> pads; // in the foot's plane, relative to the foot's centre
        bool falls;
    };
    // Offsets of the corner probes from the foot's centre, taken from the controller's own
    // fraction so that the pads stay under the probes if it changes.
    const float cx = ManController::ProbeCornerFraction * Dummy::FootWidth;
    const float cz = ManController::ProbeCornerFraction * Dummy::FootDepth;
    // The two cases lie on either side of the smallest support that counts: one probe that finds
    // ground is too few, two are enough.
    const Case cases[] = {
        {"one probe of five", {Vector3(cx, 0.0f, cz)}, true},
        {"two probes of five", {Vector3(cx, 0.0f, cz), Vector3(-cx, 0.0f, -cz)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ob::GameObject*> pads;
        for (const Vector3& at : c.pads) {
            // Slab puts the top face at the given height, so each pad ends level with the foot's
            // underside. It is 0.2 m high and so reaches down to the deep ground.
            pads.push_back(Slab("pad", at, {0.04f, 0.2f, 0.04f}));
        }
        // The rest of the ground lies well out of the probes' reach.
        ob::GameObject* ground = Slab("deep ground", Vector3(0.0f, -0.2f, 0.0f), {20.0f, 1.0f, 20.0f});
        Dummy d = BuildDummy(Vector3(0.0f));
        if (c.falls) {
            // First check at the first step fails; the second, 0.1 s later, drops it.
            const int fell = StepsUntilFall(engine, d, 1.0f);
            // The count starts with the first step. With 0.1 s between checks, 0.1 / 0.015 = 6.67
            // rounds up to 7 steps, so the fall comes at step 8.
            EXPECT_EQ(fell, 1 + static_cast<int>(std::ceil(ManController::SupportCheckInterval / Step)));
            EXPECT_GT(UpDot(d), ManController::MinUprightDot) << "it fell for lack of ground, not for its tilt";
        } else {
            // Two diagonal pads hold it, and support checks keep passing (the count never builds up).
            Run(0.2f);
            EXPECT_TRUE(d.man->IsStanding());
            EXPECT_TRUE(d.man->hasSupport);
            EXPECT_EQ(d.man->unsupportedTime, 0.0f);
        }
        ob::DestroyImmediate(d.root);
        ob::DestroyImmediate(ground);
        // The pads must go too, or they would hold up the dummy of the next case.
        for (ob::GameObject* pad : pads) {
            ob::DestroyImmediate(pad);
        }
    }
}

TEST_F(ManControllerTest, ASuccessfulCheckBetweenFailuresResetsTheCount) {
    ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
    Dummy d = BuildDummy(Vector3(0.0f));
    // The first tick makes a check that passes, so the failures below start from a count of zero.
    engine.Tick(Step);
    ASSERT_TRUE(d.man->hasSupport);
    // Ground gone for one check, back for the next, gone again: never two failures in a row.
    ground->SetActive(false);
    // A due time of zero makes the next tick check at once, so each tick below is exactly one
    // check.
    d.man->nextSupportCheck = 0.0;
    engine.Tick(Step);
    // One failed check adds one whole interval to the time, not the length of the step.
    EXPECT_NEAR(d.man->unsupportedTime, ManController::SupportCheckInterval, 1e-6f);
    ground->SetActive(true);
    d.man->nextSupportCheck = 0.0;
    engine.Tick(Step);
    // A single passed check clears the time completely. The failure that follows therefore counts
    // as a first one, and the dummy stays up.
    EXPECT_EQ(d.man->unsupportedTime, 0.0f);
    ground->SetActive(false);
    d.man->nextSupportCheck = 0.0;
    engine.Tick(Step);
    EXPECT_TRUE(d.man->IsStanding());
    ob::DestroyImmediate(ground);
}

// What the foot finds under itself, probed once straight after set-up.
TEST_F(ManControllerTest, SupportLeavesOutWhatCannotHoldTheFoot) {
    // Differs from layer 0, which the dummy's parts are on, so the matrix and the masks can
    // separate the foot from the ground alone.
    constexpr int GroundLayer = 9;
    struct Case {
        const char* name;
        float groundTiltDegrees;
        bool layerIgnored;   // the layer matrix keeps the foot's layer off the ground's
        bool footExcludes;   // the foot box excludes the ground's layer
        bool groundExcludes; // the ground excludes the foot's layer
        bool pairIgnored;    // the ground is set to ignore the foot box
        int ownPlates;       // thin colliders of the dummy's own inside the foot, above the ground
        bool supported;
    };
    // Each case changes one thing against flat ground, so a wrong result points to one filter. The
    // two slopes put the steepness limit between 40 and 50 degrees.
    const Case cases[] = {
        {"flat ground", 0.0f, false, false, false, false, 0, true},
        {"slope of 40 degrees", 40.0f, false, false, false, false, 0, true},
        {"slope of 50 degrees is too steep", 50.0f, false, false, false, false, 0, false},
        {"layer matrix", 0.0f, true, false, false, false, 0, false},
        {"foot excludes the layer", 0.0f, false, true, false, false, 0, false},
        {"ground excludes the foot's layer", 0.0f, false, false, true, false, 0, false},
        {"ignored pair", 0.0f, false, false, false, true, 0, false},
        // Nine of its own colliders lie nearer than the ground on every probe: more than the hit buffer.
        {"own colliders do not hide the ground", 0.0f, false, false, false, false, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
        ground->SetLayer(GroundLayer);
        auto* groundBox = ground->GetComponent<ob::BoxCollider>();
        if (c.groundTiltDegrees != 0.0f) {
            // The turn is about the origin, which lies on the slab's top face, so the slope still
            // passes right under the foot's centre.
            ground->GetTransform()->RotateAround(Vector3(0.0f), ob::Vec3::Forward(), c.groundTiltDegrees);
        }
        // Written for each case, with false as well as true, and set back to false at the end,
        // because the layer matrix belongs to the physics as a whole and not to this ground.
        ob::Physics::IgnoreLayerCollision(0, GroundLayer, c.layerIgnored);
        if (c.groundExcludes) {
            groundBox->SetExcludeLayers(ob::LayerMask::Of(0));
        }
        // The foot starts 1 cm above the ground. Masks and plates are added in the callback, so
        // they are in place when the controller wakes.
        Dummy d = BuildDummy(Vector3(0.0f, 0.01f, 0.0f), [&](Dummy& dummy) {
            if (c.footExcludes) {
                dummy.foot->SetExcludeLayers(ob::LayerMask::Of(GroundLayer));
            }
            for (int i = 0; i < c.ownPlates; ++i) {
                ob::GameObject* plate = ob::GameObject::Create("plate", dummy.root->GetTransform());
                // Eight plates lie at heights from 0.01 to 0.08 m, inside the 0.1 m high foot box,
                // which is itself the ninth collider. At 0.5 m square they reach past the foot's
                // edges, so each probe has to pass through them all.
                plate->GetTransform()->SetLocalPosition({0.0f, 0.01f + 0.01f * static_cast<float>(i), 0.0f});
                plate->AddComponent<ob::BoxCollider>()->SetSize({0.5f, 0.002f, 0.5f});
            }
        });
        if (c.pairIgnored) {
            ob::Physics::IgnoreCollision(groundBox, d.foot);
        }
        // No tick runs in this test, so the check sees the geometry exactly as it was placed; the
        // result is that of one direct call.
        d.standing->SetIsKinematic(true);
        d.man->CheckStandingSupport();
        EXPECT_EQ(d.man->hasSupport, c.supported);
        ob::Physics::IgnoreLayerCollision(0, GroundLayer, false);
        ob::DestroyImmediate(d.root);
        ob::DestroyImmediate(ground);
    }
}

TEST_F(ManControllerTest, NoFootBoxMeansNoSupport) {
    ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
    // The foot box is destroyed in the callback, so the controller wakes without one. Each check
    // then counts as failed, although there is ground below, and the fall comes at the same step
    // as with too little ground.
    Dummy d = BuildDummy(Vector3(0.0f), [](Dummy& dummy) { ob::DestroyImmediate(dummy.foot); });
    // Held up by its capsule alone, it falls at its second support check.
    EXPECT_EQ(StepsUntilFall(engine, d, 1.0f),
              1 + static_cast<int>(std::ceil(ManController::SupportCheckInterval / Step)));
    ob::DestroyImmediate(ground);
}

// The hit rule, fed with the contacts a real body in the world would give.
TEST_F(ManControllerTest, HitTest) {
    struct Case {
        const char* name;
        float hitterSpeed;   // m/s, the other body's velocity towards the dummy
        float relativeSpeed; // m/s, before the solver
        float impulse;       // N·s, the pair's total
        float totalMass;     // kg
        Vector3 normal;      // first contact's normal, towards the dummy
        bool own;            // the other collider is one of the dummy's own
        bool falls;
    };
    const Vector3 side(-1.0f, 0.0f, 0.0f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // From 1.3 m/s the speed alone decides, whatever the impulse. Below that, impulse per kilogram
    // decides: 0.34 stays up and 0.36 falls, on either side of 0.35. The light dummy would get 0.3
    // / 0.5 = 0.6, but its mass is raised to 1 kg, which gives 0.3. With an upward normal the
    // impulse is left out: 375 / 75 = 5 would be far over the limit, yet a 1.2 m/s landing does
    // not knock it over.
    const Case cases[] = {
        {"1.3 m/s with a tiny impulse", 1.3f, 1.3f, 0.1f, 75.0f, side, false, true},
        {"1.0 m/s below 0.35 N·s/kg", 1.0f, 1.0f, 0.34f * 75.0f, 75.0f, side, false, false},
        {"1.0 m/s at 0.35 N·s/kg", 1.0f, 1.0f, 0.36f * 75.0f, 75.0f, side, false, true},
        {"a light dummy counts as 1 kg", 1.0f, 1.0f, 0.3f, 0.5f, side, false, false},
        {"a soft landing with a large impulse", 0.0f, 1.2f, 375.0f, 75.0f, up, false, false},
        {"a hard landing", 0.0f, 1.3f, 0.0f, 75.0f, up, false, true},
        {"a fast body moving over it from below", 1.3f, 0.5f, 0.0f, 75.0f, up, false, true},
        {"its own collider", 5.0f, 5.0f, 375.0f, 75.0f, side, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dummy d = BuildDummy(Vector3(0.0f));
        // Written after the build, so that nothing the controller does on waking can replace it.
        d.man->totalMass = c.totalMass;
        ob::GameObject* hitter = ob::GameObject::Create("hitter");
        hitter->GetTransform()->SetPosition({1.0f, 1.0f, 0.0f});
        auto* box = hitter->AddComponent<ob::BoxCollider>();
        auto* body = hitter->AddComponent<ob::Rigidbody>();
        // Without gravity the hitter keeps exactly the sideways velocity of its case.
        body->SetUseGravity(false);
        body->SetVelocity(side * c.hitterSpeed);
        // One step in the world before the contact is handed over. At 5 m/s, the fastest case, the
        // hitter moves 0.075 m in it.
        engine.Tick(Step);

        // The contact is made by hand because a simulated hit would tie speed, impulse and normal
        // together; here each can be set by itself.
        ob::ContactPoint contact;
        contact.point = {0.2f, 1.0f, 0.0f};
        contact.normal = c.normal;
        ob::Collision collision;
        // For the own-collider case both the collider and the body are a bone's. Its speed and
        // impulse are far over the limits, so only the check for its own parts can keep the dummy
        // up.
        collision.collider = c.own ? d.boneColliders[0] : box;
        collision.rigidbody = c.own ? d.bones[0] : body;
        collision.thisCollider = d.torso;
        collision.thisRigidbody = d.standing;
        // The span only refers to the local contact, which has to outlive the call below.
        collision.contacts = std::span<const ob::ContactPoint>(&contact, 1);
        collision.impulse = -side * c.impulse;
        collision.relativeVelocity = side * c.relativeSpeed;
        d.man->OnCollisionEnter(collision);
        EXPECT_EQ(!d.man->IsStanding(), c.falls);
        ob::DestroyImmediate(hitter);
        ob::DestroyImmediate(d.root);
    }
}

TEST_F(ManControllerTest, ALightBodyAt1Point3MetresPerSecondKnocksItOver) {
    ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
    Dummy d = BuildDummy(Vector3(0.0f));
    // Twenty steps of standing first, so that the fall measured below is due to the ball and not
    // to settling.
    Run(0.3f);
    ASSERT_TRUE(d.man->IsStanding());
    ob::GameObject* ball = ob::GameObject::Create("ball");
    ball->GetTransform()->SetPosition({1.0f, 1.2f, 0.0f});
    ball->AddComponent<ob::SphereCollider>()->SetRadius(0.1f);
    auto* body = ball->AddComponent<ob::Rigidbody>();
    // At 0.2 kg and 1.3 m/s even a full rebound gives about 0.52 N·s, or 0.007 N·s/kg for a 75 kg
    // dummy. That is far below 0.35, so it must be the speed that knocks it over.
    body->SetMass(0.2f);
    body->SetUseGravity(false);
    body->SetVelocity({-1.3f, 0.0f, 0.0f});
    // The ball's surface starts 0.7 m from the torso and needs about 0.54 s at 1.3 m/s, so 1.5 s
    // leaves ample time.
    EXPECT_GE(StepsUntilFall(engine, d, 1.5f), 0);
    ob::DestroyImmediate(ground);
}

TEST_F(ManControllerTest, ASpinningDummyKeepsSpinningAsARagdoll) {
    // No ground and no gravity: nothing but the handed-over motion moves the bones.
    ob::Physics::SetGravity(Vector3(0.0f));
    Dummy d = BuildDummy(Vector3(0.0f, 2.0f, 0.0f));
    const Vector3 spin(0.0f, 3.0f, 0.0f);
    const Vector3 drift(0.4f, 0.0f, 0.2f);
    d.standing->SetVelocity(drift);
    d.standing->SetAngularVelocity(spin);
    engine.Tick(Step);
    // Read after the tick and right before the fall, so the expected bone velocities come from the
    // very state that is handed over.
    const Vector3 c = d.standing->GetWorldCenterOfMass();
    const Vector3 v = d.standing->GetVelocity();
    const Vector3 w = d.standing->GetAngularVelocity();
    ASSERT_GT(w.y, 2.5f);
    d.man->OnAll();
    ASSERT_FALSE(d.man->IsStanding());
    EXPECT_TRUE(d.standing->IsKinematic());
    EXPECT_FALSE(d.torso->IsEnabled());
    for (size_t i = 0; i < d.bones.size(); ++i) {
        SCOPED_TRACE(d.bones[i]->GetGameObject()->GetName());
        ob::Rigidbody* bone = d.bones[i];
        EXPECT_FALSE(bone->IsKinematic());
        EXPECT_TRUE(d.boneColliders[i]->IsEnabled());
        // Velocity of a point on a rigid body: the body's own plus spin × offset. For the left
        // leg, 0.1 m to the side before any turn, (0, 3, 0) × (-0.1, 0, 0) adds 0.3 m/s along z.
        // Bones given the drift alone would stop circling.
        const Vector3 expected = v + ob::Vec3::Cross(w, bone->GetWorldCenterOfMass() - c);
        EXPECT_NEAR(ob::Vec3::Distance(bone->GetVelocity(), expected), 0.0f, 1e-4f);
        EXPECT_NEAR(ob::Vec3::Distance(bone->GetAngularVelocity(), w), 0.0f, 1e-4f);
    }
    // Simulated on, the legs off the axis keep going round it.
    ob::Rigidbody* leg = d.Bone("LeftLeg");
    // Taken relative to the pelvis, so the shared drift cancels and what remains is the turn.
    const Vector3 before = leg->GetWorldCenterOfMass() - d.Bone("Pelvis")->GetWorldCenterOfMass();
    Run(0.3f);
    const Vector3 after = leg->GetWorldCenterOfMass() - d.Bone("Pelvis")->GetWorldCenterOfMass();
    const float turned = ob::Vec3::SignedAngle(ob::Vector3(before.x, 0.0f, before.z),
                                               ob::Vector3(after.x, 0.0f, after.z), ob::Vec3::Up());
    // At 3 rad/s the free turn in 0.3 s is 0.9 rad, about 52 degrees. Half of that is required,
    // which leaves room for what the joints and damping take away.
    EXPECT_GT(turned, 0.5f * 3.0f * 0.3f * 57.29578f) << "degrees about world up in 0.3 s";
    for (ob::Rigidbody* bone : d.bones) {
        EXPECT_GT(bone->GetAngularVelocity().y, 1.5f);
    }
}

TEST_F(ManControllerTest, FallWithoutRagdollBodiesDoesNothing) {
    // The list is emptied before the controller wakes. With no bones to take over, OnAll must
    // leave the standing body in charge and movable.
    Dummy d = BuildDummy(Vector3(0.0f), [](Dummy& dummy) { dummy.man->ragdollBodies.clear(); });
    d.man->OnAll();
    EXPECT_TRUE(d.man->IsStanding());
    EXPECT_FALSE(d.standing->IsKinematic());
}

TEST_F(ManControllerTest, HeldItemIsDroppedOnFallAndParkedAgainOnRestore) {
    ob::GameObject* anchor = nullptr;
    ob::Rigidbody* item = nullptr;
    // The item and its anchor are assigned before the controller wakes, because waking is what
    // parks the cup: kinematic, with its collider off.
    Dummy d = BuildDummy(Vector3(0.0f), [&](Dummy& dummy) {
        anchor = ob::GameObject::Create("Hand", dummy.root->GetTransform());
        anchor->GetTransform()->SetLocalPosition({0.3f, 1.0f, 0.0f});
        ob::GameObject* cup = ob::GameObject::Create("Cup", anchor->GetTransform());
        cup->GetTransform()->SetLocalPosition({0.0f, 0.05f, 0.1f});
        cup->AddComponent<ob::BoxCollider>()->SetSize(Vector3(0.1f));
        item = cup->AddComponent<ob::Rigidbody>();
        dummy.man->heldItem = item;
        dummy.man->heldItemAnchor = anchor->GetTransform();
    });
    ob::Collider* cupBox = item->GetGameObject()->GetComponent<ob::Collider>();
    EXPECT_TRUE(item->IsKinematic());
    EXPECT_FALSE(cupBox->IsEnabled());
    // The torso, the foot and one bone stand for the dummy's own colliders. The pairs are ignored
    // so that a cup let go right beside the body is not pushed away by it.
    for (ob::Collider* own :
         {static_cast<ob::Collider*>(d.torso), static_cast<ob::Collider*>(d.foot), d.boneColliders[1]}) {
        EXPECT_TRUE(ob::Physics::GetIgnoreCollision(cupBox, own));
    }
    d.standing->SetVelocity({0.5f, 0.0f, 0.0f});
    d.man->OnAll();
    // The cup moves from the hand to the root, so it no longer follows the arm while it falls.
    EXPECT_EQ(item->GetTransform()->GetParent(), d.root->GetTransform());
    EXPECT_FALSE(item->IsKinematic());
    EXPECT_TRUE(cupBox->IsEnabled());
    // The dummy has no spin here, so the cup takes over just the standing body's 0.5 m/s.
    EXPECT_NEAR(item->GetVelocity().x, 0.5f, 1e-4f);

    d.man->RestoreStanding();
    EXPECT_TRUE(d.man->IsStanding());
    EXPECT_EQ(item->GetTransform()->GetParent(), anchor->GetTransform());
    // The cup must return to the local place it had on waking, not keep the one it had when it was
    // dropped.
    EXPECT_NEAR(ob::Vec3::Distance(item->GetTransform()->GetLocalPosition(), Vector3(0.0f, 0.05f, 0.1f)), 0.0f, 1e-5f);
    EXPECT_TRUE(item->IsKinematic());
    EXPECT_FALSE(cupBox->IsEnabled());
    EXPECT_TRUE(d.torso->IsEnabled());
    EXPECT_FALSE(d.standing->IsKinematic());
    // The standing body's mass has to match totalMass again after the change back from the
    // ragdoll.
    EXPECT_EQ(d.standing->GetMass(), d.man->totalMass);

    // Replay states move the item alone.
    d.man->SetReplayStanding(false);
    EXPECT_FALSE(d.man->IsStanding());
    EXPECT_EQ(item->GetTransform()->GetParent(), d.root->GetTransform());
    EXPECT_TRUE(item->IsKinematic());
    EXPECT_FALSE(d.standing->IsKinematic());
    d.man->SetReplayStanding(true);
    EXPECT_EQ(item->GetTransform()->GetParent(), anchor->GetTransform());
}

TEST_F(ManControllerTest, RestoreStandingPutsTheRagdollBackAtRest) {
    ob::GameObject* ground = Slab("ground", Vector3(0.0f), {20.0f, 1.0f, 20.0f});
    Dummy d = BuildDummy(Vector3(0.0f));
    // The spin makes sure that the ragdoll leaves its rest pose.
    d.standing->SetAngularVelocity({2.0f, 0.0f, 0.0f});
    d.man->OnAll();
    Run(1.0f);
    // If the spine were still within 1 cm of its rest place, the checks after the restore would
    // prove nothing, so the test stops here.
    ASSERT_GT(ob::Vec3::Distance(d.Bone("Spine 1")->GetTransform()->GetLocalPosition(), Vector3(0.0f, 1.4f, 0.0f)),
              0.01f);
    d.man->RestoreStanding();
    EXPECT_TRUE(d.man->IsStanding());
    EXPECT_EQ(d.man->unsupportedTime, 0.0f);
    for (size_t i = 0; i < d.bones.size(); ++i) {
        EXPECT_TRUE(d.bones[i]->IsKinematic());
        EXPECT_FALSE(d.boneColliders[i]->IsEnabled());
        // restPositions runs parallel to ragdollBodies, which BuildDummy fills in the order of
        // bones, so one index serves both.
        EXPECT_NEAR(ob::Vec3::Distance(d.bones[i]->GetTransform()->GetLocalPosition(), d.man->restPositions[i]), 0.0f,
                    1e-5f);
    }
    // Exactly zero, because the restore has to set the velocity and not leave it to fade; no tick
    // runs in between.
    EXPECT_EQ(ob::Vec3::Magnitude(d.standing->GetVelocity()), 0.0f);
    ob::DestroyImmediate(ground);
}

TEST_F(ManControllerTest, ActiveControllersFollowEnabling) {
    Dummy a = BuildDummy(Vector3(0.0f));
    Dummy b = BuildDummy(Vector3(2.0f, 0.0f, 0.0f));
    ASSERT_EQ(ManController::ActiveControllers().size(), 2u);
    // The dummy built first comes first in the list.
    EXPECT_EQ(ManController::ActiveControllers()[0], a.man);
    b.man->SetEnabled(false);
    ASSERT_EQ(ManController::ActiveControllers().size(), 1u);
    b.man->SetEnabled(true);
    EXPECT_EQ(ManController::ActiveControllers().size(), 2u);
    // Both controllers are still enabled here, so this shows that the reset empties the list
    // itself.
    ManController::ResetControllers();
    EXPECT_TRUE(ManController::ActiveControllers().empty());
}

TEST_F(ManControllerTest, CheckerAttackFindsTheDummy) {
    Dummy d = BuildDummy(Vector3(0.0f));
    // Index 2 is the left leg. BuildDummy adds the checker without setting Contrl, so the link
    // must have been found by the component itself.
    auto* checker = d.bones[2]->GetGameObject()->GetComponent<CheckerAttack>();
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->Contrl, d.man);
}

TEST_F(ManControllerTest, ComponentsAreRegisteredWithTheirFields) {
    RegisterDummyComponents();
    const ob::ComponentRegistry::TypeInfo* man = ob::ComponentRegistry::Find("ManController");
    ASSERT_NE(man, nullptr);
    ASSERT_NE(ob::ComponentRegistry::Find("CheckerAttack"), nullptr);
    EXPECT_NE(ob::ComponentRegistry::Find("CheckerAttack")->FindField("Contrl"), nullptr);
    // Kept inactive, so the second controller added below does not wake and its fields hold only
    // what is read into them.
    Dummy d = BuildDummy(
        Vector3(0.0f), [](Dummy&) {}, false);
    auto* loaded = d.root->AddComponent<ManController>();
    ob::FieldReadContext context;
    // Stands in for a loader's lookup from id to object. It knows the bones and the foot box; any
    // other id gives null.
    context.resolve = [&](int64_t id) -> ob::Object* {
        for (ob::Rigidbody* bone : d.bones) {
            if (static_cast<int64_t>(bone->GetInstanceID()) == id) {
                return bone;
            }
        }
        return static_cast<int64_t>(d.foot->GetInstanceID()) == id ? d.foot : nullptr;
    };
    // A null entry must keep its place in the array, so three entries give three elements and the
    // later ones do not move up.
    man->FindField("ragdollBodies")
        ->read(*loaded, nlohmann::json::array({d.bones[0]->GetInstanceID(), d.bones[1]->GetInstanceID(), nullptr}),
               context);
    man->FindField("impactSpeed")->read(*loaded, 2.0, context);
    ASSERT_EQ(loaded->ragdollBodies.size(), 3u);
    EXPECT_EQ(loaded->ragdollBodies[1], d.bones[1]);
    EXPECT_EQ(loaded->ragdollBodies[2], nullptr);
    EXPECT_EQ(loaded->impactSpeed, 2.0f);
    // Writing gives the id back, so a saved list can be read in again.
    EXPECT_EQ(man->FindField("ragdollBodies")->write(*loaded)[0], d.bones[0]->GetInstanceID());
    // The id resolves to the foot box, which is a collider and not a Rigidbody. The wrong type
    // must throw and not be stored as null.
    EXPECT_THROW(
        man->FindField("ragdollBodies")->read(*loaded, nlohmann::json::array({d.foot->GetInstanceID()}), context),
        std::invalid_argument);
    // For these fields the test asks only that they are registered under the given name; their
    // reading and writing is not tried here.
    for (const char* field : {"totalMass", "balanceStrength", "balanceDamping", "maxBalanceAcceleration",
                              "ragdollColliders", "standingColliders", "heldItem", "heldItemAnchor", "footSupport"}) {
        EXPECT_NE(man->FindField(field), nullptr) << field;
    }
}

} // namespace
} // namespace occupants_test
