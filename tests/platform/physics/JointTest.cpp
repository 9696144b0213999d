/*
 * Tests joints by what they do to simulated boxes: hold, limit, drive, project, break and swap
 * ends. Most tests take a joint from Hang with its axes locked to the world, then free or drive
 * the one under test. Settings are made after the joint is added and before the next Steps call,
 * which simulates with them. Tests that build boxes for each case destroy them before the next
 * pass, so that one case can't touch or hold another's.
 */
#include "PhysicsFixture.h"

#include "platform/physics/CharacterJoint.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/FixedJoint.h"
#include "platform/physics/JointBreakListener.h"
#include "support/LogCapture.h"

#include <cmath>

namespace ob::test {
namespace {

// Notes each break and whether the joint was still on the object when it heard of it.
class BreakLog : public Behaviour, public JointBreakListener {
    // The forces are kept in a list, so a second callback for the same break would be noticed. The
    // lookup asks for the base class Joint, which finds a joint of whichever kind is on the
    // object.
    OB_COMPONENT(BreakLog)
    std::vector<float> forces;
    bool jointPresentDuringCallback = false;

    void OnJointBreak(float breakForce) override {
        forces.push_back(breakForce);
        jointPresentDuringCallback = GetGameObject()->GetComponent<Joint>() != nullptr;
    }
};

class JointTest : public PhysicsTest {
protected:
    // A 1 kg box hanging from the world at its own centre, every axis locked but y.
    ConfigurableJoint* Hang(GameObject* box, JointMotion y) {
        auto* joint = box->AddComponent<ConfigurableJoint>();
        // The setters share one signature, so a list of member pointers can lock the five axes in
        // a loop. No connected body is set, which makes the world the other end.
        for (auto set :
             {&ConfigurableJoint::SetXMotion, &ConfigurableJoint::SetZMotion, &ConfigurableJoint::SetAngularXMotion,
              &ConfigurableJoint::SetAngularYMotion, &ConfigurableJoint::SetAngularZMotion}) {
            (joint->*set)(JointMotion::Locked);
        }
        joint->SetYMotion(y);
        // The half metre matters only when `y` is Limited; the locked and free cases are
        // unaffected.
        joint->SetLinearLimit({0.5f});
        return joint;
    }
};

TEST_F(JointTest, ConfigurableJointHoldsItsLinearLimit) {
    struct Case {
        JointMotion motion;
        float expectedY; // after two seconds under gravity
        float tolerance;
    };
    const Case cases[] = {
        {JointMotion::Locked, 0.0f, 0.01f},
        {JointMotion::Limited, -0.5f, 0.02f},
        {JointMotion::Free, -0.5f * 9.81f * 4.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.motion));
        GameObject* box = Box("box", {0, 0, 0});
        box->GetComponent<Rigidbody>()->SetAngularDrag(0.0f);
        Hang(box, c.motion);
        // 133 steps of 0.015 s are 1.995 s. In free fall that is about 19.5 m, well within the 0.5
        // m allowed around 19.62; the limited box has long come to rest half a metre down.
        Steps(133);
        Vector3 p = box->GetTransform()->GetPosition();
        EXPECT_NEAR(p.y, c.expectedY, c.tolerance);
        EXPECT_NEAR(p.x, 0.0f, 0.01f);
        EXPECT_NEAR(p.z, 0.0f, 0.01f);
        DestroyImmediate(box);
    }
}

TEST_F(JointTest, BreaksAboveItsLimitsWithTheCallbackFirst) {
    struct Case {
        const char* name;
        bool byTorque;
    };
    for (const Case& c : {Case{"force", false}, Case{"torque", true}}) {
        SCOPED_TRACE(c.name);
        GameObject* box = Box("box", {0, 0, 0});
        auto* rb = box->GetComponent<Rigidbody>();
        auto* log = box->AddComponent<BreakLog>();
        ConfigurableJoint* joint = Hang(box, JointMotion::Locked);
        joint->SetBreakForce(50.0f);
        joint->SetBreakTorque(20.0f);
        // Lets the joint settle under the box's weight, so the break that follows can come only
        // from the added load.
        Steps(30);
        ASSERT_TRUE(log->forces.empty()) << "gravity alone pulls with 9.81 N";
        EXPECT_NEAR(joint->GetCurrentForce().y, 9.81f, 0.5f);
        // A force or torque is added anew before each step, and the loop stops at the first break
        // so that the load does not go on pushing the freed box.
        for (int i = 0; i < 10 && log->forces.empty(); ++i) {
            if (c.byTorque) {
                // Rotation is locked, so the joint has to resist the full 100 N m, far over its
                // limit of 20. In the other case 200 N plus the weight stands against a limit of
                // 50 N.
                rb->AddTorque({0, 0, 100});
            } else {
                rb->AddForce({0, -200, 0});
            }
            Steps(1);
        }
        ASSERT_EQ(log->forces.size(), 1u);
        EXPECT_GT(log->forces[0], c.byTorque ? 20.0f : 50.0f);
        EXPECT_TRUE(log->jointPresentDuringCallback);
        // The callback still found the joint, yet it is gone now: the listener is told first and
        // the removal follows.
        EXPECT_EQ(box->GetComponent<ConfigurableJoint>(), nullptr);
        // 20 steps are 0.3 s, in which even a box starting from rest falls about 0.44 m.
        Steps(20);
        EXPECT_LT(box->GetTransform()->GetPosition().y, -0.1f) << "falls once free";
        EXPECT_EQ(log->forces.size(), 1u);
        DestroyImmediate(box);
    }
}

TEST_F(JointTest, CharacterJointStopsTwistAtItsLimit) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* limb = Box("limb", {0, 0, 0});
    auto* rb = limb->GetComponent<Rigidbody>();
    auto* joint = limb->AddComponent<CharacterJoint>();
    // The two limits differ in size, so mixing them up or reversing the sign would stop the limb
    // near 20 degrees instead of 70.
    joint->SetLowTwistLimit({-20.0f});
    joint->SetHighTwistLimit({70.0f});
    for (int i = 0; i < 120; ++i) {
        // The torque keeps pressing for 120 steps, or 1.8 s, in which a free box would turn right
        // round. The limb therefore ends up resting against its limit, with a few degrees allowed
        // for give.
        rb->AddTorque({2, 0, 0});
        Steps(1);
    }
    Vector3 euler = limb->GetTransform()->GetEulerAngles();
    EXPECT_NEAR(euler.x, 70.0f, 3.0f);
    EXPECT_NEAR(Vec3::Magnitude(limb->GetTransform()->GetPosition()), 0.0f, 0.01f);
}

// Five kilometres out a float position steps in half millimetres; projecting a torn joint to exactly its
// distance there would leave it up to a step beyond it.
TEST_F(JointTest, ProjectionKeepsATornJointWithinItsDistanceFarFromTheOrigin) {
    Physics::SetGravity(Vec3::Zero());
    for (float z : {0.0f, 4897.3f}) {
        GameObject* trunk = Box("trunk", {0.3f, 0.6f, z}, Vector3(0.4f), 40.0f);
        GameObject* limb = Box("limb", {0.3f, 0.6f, z + 0.45f}, Vector3(0.15f, 0.15f, 0.4f), 5.0f);
        auto* joint = limb->AddComponent<CharacterJoint>();
        joint->SetConnectedBody(trunk->GetComponent<Rigidbody>());
        joint->SetEnableProjection(true);
        joint->SetProjectionDistance(0.05f);
        Rigidbody* body = limb->GetComponent<Rigidbody>();
        Rigidbody* other = trunk->GetComponent<Rigidbody>();
        float largest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            // Setting the velocity again before each step tears at the joint in a new direction.
            // The speed is about 47 m/s, or 0.7 m in one step, many times the projection distance
            // of 0.05 m.
            body->SetVelocity({40.0f * std::sin(float(i)), 25.0f, 40.0f * std::cos(float(i))});
            Steps(1);
            // Anchors are local to their bodies, so each is rotated and moved into the world; the
            // gap between the two points is what projection has to bound.
            Vector3 a = body->GetPosition() + body->GetRotation() * joint->GetAnchor();
            Vector3 b = other->GetPosition() + other->GetRotation() * joint->GetConnectedAnchor();
            largest = std::max(largest, Vec3::Magnitude(a - b));
        }
        // The lower bound proves that the joint was stretched close to the projection distance,
        // without which the upper bound would mean nothing. That upper bound has no tolerance,
        // since overshooting by a single rounding step is the failure looked for.
        EXPECT_GT(largest, 0.045f) << "the limb was not torn hard enough to reach the projection at z " << z;
        EXPECT_LE(largest, 0.05f) << "at z " << z;
        DestroyImmediate(trunk);
        DestroyImmediate(limb);
        Steps(1);
    }
}

TEST_F(JointTest, DrivesPullTowardsTheirTargets) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* slider = Box("slider", {0, 0, 0});
    ConfigurableJoint* linear = Hang(slider, JointMotion::Locked);
    linear->SetXMotion(JointMotion::Free);
    linear->SetXDrive({200.0f, 20.0f});
    linear->SetTargetPosition({1, 0, 0});
    // Five metres away, the hinge stays clear of the slider, which travels only to x = 1.
    GameObject* hinge = Box("hinge", {5, 0, 0});
    ConfigurableJoint* angular = Hang(hinge, JointMotion::Locked);
    angular->SetAngularXMotion(JointMotion::Free);
    angular->SetAngularXDrive({200.0f, 20.0f});
    angular->SetTargetRotation(Quat::Euler(30, 0, 0));
    // 300 steps are 4.5 s, time for both drives to come to rest, so the checks read where they
    // settle and not a point on the way.
    Steps(300);
    EXPECT_NEAR(slider->GetTransform()->GetPosition().x, 1.0f, 0.02f);
    EXPECT_NEAR(hinge->GetTransform()->GetEulerAngles().x, 30.0f, 1.0f);
}

TEST_F(JointTest, FixedJointCarriesTheConnectedBodyAlong) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* a = Box("a", {0, 0, 0});
    GameObject* b = Box("b", {2, 0, 0});
    a->AddComponent<FixedJoint>()->SetConnectedBody(b->GetComponent<Rigidbody>());
    // The push acts on `a` alone and off the pair's common centre, so the pair turns as it moves.
    // That is why the distance between the boxes is checked and not their separate positions. They
    // start a metre apart face to face, so contact can't do the carrying.
    a->GetComponent<Rigidbody>()->AddForce({0, 0, 4}, ForceMode::Impulse);
    Steps(60);
    Vector3 pa = a->GetTransform()->GetPosition();
    Vector3 pb = b->GetTransform()->GetPosition();
    EXPECT_NEAR(Vec3::Distance(pa, pb), 2.0f, 0.01f);
    EXPECT_GT(pb.z, 0.5f);
    // The connected body disappears: the joint holds nothing rather than pinning a to the world.
    DestroyImmediate(b);
    a->GetComponent<Rigidbody>()->SetVelocity({1, 0, 0});
    Steps(20);
    // 20 steps at 1 m/s make 0.3 m. A joint pinned to the world would have kept the box near pa.
    EXPECT_GT(a->GetTransform()->GetPosition().x, pa.x + 0.25f);
}

TEST_F(JointTest, AxisConfiguredInWorldSpaceHingesAboutTheWorldAxisOnATurnedBody) {
    // The body is turned a quarter about Z, so its local X points along world Y.
    struct Case {
        bool worldSpace;
        Vector3 expectedSpinAxis;
    };
    const Case cases[] = {{false, {0, 1, 0}}, {true, {1, 0, 0}}};
    Physics::SetGravity(Vec3::Zero());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worldSpace);
        GameObject* box = Box("hinge", {0, 0, 0});
        // The turn comes before Hang adds the joint, so the joint starts out on a body that is
        // already turned.
        box->GetTransform()->SetRotation(Quat::Euler(0, 0, 90));
        auto* rb = box->GetComponent<Rigidbody>();
        rb->SetAngularDrag(0.0f);
        ConfigurableJoint* joint = Hang(box, JointMotion::Locked);
        joint->SetAngularXMotion(JointMotion::Free);
        joint->SetAxis({1, 0, 0});
        joint->SetConfiguredInWorldSpace(c.worldSpace);
        for (int i = 0; i < 40; ++i) {
            // Equal torque about the three world axes favours none of them, so the joint alone
            // decides which spin survives.
            rb->AddTorque({1, 1, 1});
            Steps(1);
        }
        Vector3 spin = rb->GetAngularVelocity();
        // Makes sure there is a real spin before its direction is taken; normalising almost
        // nothing would give a meaningless axis.
        ASSERT_GT(Vec3::Magnitude(spin), 0.5f);
        // The sign is dropped because a hinge may turn either way about its axis. A product of
        // 0.999 allows about 2.6 degrees of error.
        EXPECT_GT(std::fabs(Vec3::Dot(Vec3::Normalized(spin), c.expectedSpinAxis)), 0.999f);
        EXPECT_NEAR(Vec3::Magnitude(box->GetTransform()->GetPosition()), 0.0f, 0.01f);
        DestroyImmediate(box);
    }
}

TEST_F(JointTest, SwappedBodiesDriveTheOtherWayAndStillReportTheForceOnThisBody) {
    struct Case {
        bool swap;
        float expectedX; // where the drive to target +1 m along the axis takes the box
    };
    // The target describes one end relative to the other. With the ends swapped, +1 m is reached
    // when the box sits 1 m the other way, at x = -1.
    for (const Case& c : {Case{false, 1.0f}, Case{true, -1.0f}}) {
        SCOPED_TRACE(c.swap);
        Physics::SetGravity(Vec3::Zero());
        GameObject* slider = Box("slider", {0, 0, 0});
        ConfigurableJoint* joint = Hang(slider, JointMotion::Locked);
        joint->SetXMotion(JointMotion::Free);
        joint->SetXDrive({200.0f, 20.0f});
        joint->SetTargetPosition({1, 0, 0});
        joint->SetSwapBodies(c.swap);
        Steps(300);
        EXPECT_NEAR(slider->GetTransform()->GetPosition().x, c.expectedX, 0.02f);
        DestroyImmediate(slider);

        // Gravity comes on only after the drive has been measured, and the next pass switches it
        // off again before its own slider moves.
        Physics::SetGravity({0, -9.81f, 0});
        GameObject* hung = Box("hung", {0, 0, 0});
        ConfigurableJoint* hold = Hang(hung, JointMotion::Locked);
        hold->SetSwapBodies(c.swap);
        Steps(30);
        EXPECT_NEAR(hung->GetTransform()->GetPosition().y, 0.0f, 0.01f);
        EXPECT_NEAR(hold->GetCurrentForce().y, 9.81f, 0.5f) << "the force on this body, not on the world";
        DestroyImmediate(hung);
    }
}

TEST_F(JointTest, SwappedJointKeepsHoldingItsConnectedBodyThroughACentreOfMassChange) {
    Physics::SetGravity(Vec3::Zero());
    GameObject* a = Box("a", {0, 0, 0});
    GameObject* b = Box("b", {2, 0, 0});
    auto* joint = a->AddComponent<ConfigurableJoint>();
    for (auto set : {&ConfigurableJoint::SetXMotion, &ConfigurableJoint::SetYMotion, &ConfigurableJoint::SetZMotion,
                     &ConfigurableJoint::SetAngularXMotion, &ConfigurableJoint::SetAngularYMotion,
                     &ConfigurableJoint::SetAngularZMotion}) {
        (joint->*set)(JointMotion::Locked);
    }
    joint->SetConnectedBody(b->GetComponent<Rigidbody>());
    joint->SetSwapBodies(true);
    // The constraint has to exist before the centres of mass move. Without these steps it would be
    // built with the new centres from the start, and re-seating would go untested.
    Steps(2);
    // Moving the centre of mass re-seats the constraint frames; they must stay in swapped order.
    a->GetComponent<Rigidbody>()->SetCenterOfMass({0.3f, 0, 0});
    b->GetComponent<Rigidbody>()->SetCenterOfMass({0, 0.2f, 0});
    a->GetComponent<Rigidbody>()->AddForce({0, 0, 4}, ForceMode::Impulse);
    Steps(60);
    Vector3 pa = a->GetTransform()->GetPosition();
    Vector3 pb = b->GetTransform()->GetPosition();
    EXPECT_NEAR(Vec3::Distance(pa, pb), 2.0f, 0.01f);
    EXPECT_LT(Quat::Angle(a->GetTransform()->GetRotation(), b->GetTransform()->GetRotation()), 0.5f)
        << "the turn stays locked";
    EXPECT_GT(pb.z, 0.5f) << "the connected body is carried along";
}

TEST_F(JointTest, MassScalesRoundTripCopyAndRefuseBadValues) {
    GameObject* go = Box("part", {0, 0, 0});
    auto* joint = go->AddComponent<ConfigurableJoint>();
    EXPECT_EQ(joint->GetMassScale(), 1.0f);
    EXPECT_EQ(joint->GetConnectedMassScale(), 1.0f);
    EXPECT_FALSE(joint->GetConfiguredInWorldSpace());
    EXPECT_FALSE(joint->GetSwapBodies());
    joint->SetMassScale(2.5f);
    joint->SetConnectedMassScale(0.25f);
    joint->SetConfiguredInWorldSpace(true);
    joint->SetSwapBodies(true);
    // NaN compares false with everything, so a check written only as "not above zero is bad" or
    // "below zero is bad" may treat it differently; infinity passes a plain sign check. Each has
    // to be refused with the old value kept.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        // A new capture for each value, so an error logged for an earlier one can't satisfy the
        // check.
        test::LogCapture capture;
        joint->SetMassScale(bad);
        joint->SetConnectedMassScale(bad);
        EXPECT_EQ(joint->GetMassScale(), 2.5f);
        EXPECT_EQ(joint->GetConnectedMassScale(), 0.25f);
        EXPECT_TRUE(capture.Contains("mass scale", LogLevel::Error));
    }
    // The values differ from the defaults and from each other, so a field left out of the copy or
    // taken from its neighbour would be noticed.
    auto* copy = Instantiate(go)->GetComponent<ConfigurableJoint>();
    EXPECT_EQ(copy->GetMassScale(), 2.5f);
    EXPECT_EQ(copy->GetConnectedMassScale(), 0.25f);
    EXPECT_TRUE(copy->GetConfiguredInWorldSpace());
    EXPECT_TRUE(copy->GetSwapBodies());
}

} // namespace
} // namespace ob::test
