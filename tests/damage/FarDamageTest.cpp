/*
 * Drives a breakable, jointed car part through its life: starting, locking its joint, losing
 * strength to hits, loosening back to its own joint motions, and finally breaking off. Mirror
 * builds the part and its body, and engine ticks start it and let it lock. Damage arrives either
 * as a hand-built Hit passed straight to Damage, or through real contacts when a ball is thrown at
 * the part. Because starting and locking happen on ticks, a test has to step the engine before it
 * can rely on the joint's state.
 */
#include "damage/FarDamage.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/WaitingDestroy.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

#include "SedanDamageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Motions = std::array<ob::JointMotion, 6>;
// An empty Motions{} holds six zero values, and the tests below compare against it to mean six
// times Locked.
constexpr ob::JointMotion Locked = ob::JointMotion::Locked;
constexpr ob::JointMotion Limited = ob::JointMotion::Limited;
constexpr ob::JointMotion Free = ob::JointMotion::Free;
// A mirror folds about its hinge only.
constexpr Motions Hinged{Locked, Locked, Locked, Limited, Locked, Locked};

// The order is linear x, y, z and then angular x, y, z, the same as Mirror reads its array, so the
// result compares directly with what was passed in.
Motions MotionsOf(const ob::ConfigurableJoint& joint) {
    return {joint.GetXMotion(),        joint.GetYMotion(),        joint.GetZMotion(),
            joint.GetAngularXMotion(), joint.GetAngularYMotion(), joint.GetAngularZMotion()};
}

// A mirror-sized body under `parent`, on a joint with `motions` to `anchor` (the world when null).
FarDamage* Mirror(ob::Transform* parent, ob::Rigidbody* anchor, const Motions& motions, bool lockAtStart,
                  bool withJoint = true) {
    ob::GameObject* mirror = ob::GameObject::Create("mirror", parent);
    mirror->GetTransform()->SetLocalPosition({0.0f, 1.0f, 0.0f});
    mirror->AddComponent<ob::BoxCollider>()->SetSize({0.3f, 0.2f, 0.1f});
    auto* body = mirror->AddComponent<ob::Rigidbody>();
    body->SetMass(2.0f);
    if (withJoint) {
        auto* joint = mirror->AddComponent<ob::ConfigurableJoint>();
        joint->SetConnectedBody(anchor);
        joint->SetXMotion(motions[0]);
        joint->SetYMotion(motions[1]);
        joint->SetZMotion(motions[2]);
        joint->SetAngularXMotion(motions[3]);
        joint->SetAngularYMotion(motions[4]);
        joint->SetAngularZMotion(motions[5]);
    }
    // The part is added after the body and joint it works on. Setting lockAtStart afterwards is
    // early enough, because the part starts on a later engine tick; callers set strength, COM and
    // the torque in the same gap.
    auto* part = mirror->AddComponent<FarDamage>();
    part->lockAtStart = lockAtStart;
    return part;
}

// A hit at `localPoint` of the part with one contact of normal `normal` at relative velocity `v`.
struct Hit {
    // The collision's contact span points at this object's own `point`, so a Hit has to stay alive
    // and in place while its collision is in use. A copy's span would still refer to the original.
    ob::ContactPoint point;
    ob::Collision collision;
    Hit(const FarDamage& part, const ob::Vector3& localPoint, const ob::Vector3& normal, const ob::Vector3& v) {
        // The contact is given in world space, so a local point follows the part wherever its
        // parent or physics has put it.
        point.point = part.GetTransform()->TransformPoint(localPoint);
        point.normal = normal;
        collision.relativeVelocity = v;
        collision.contacts = std::span<const ob::ContactPoint>(&point, 1);
    }
};

class FarDamageTest : public ::testing::Test {
protected:
    ob::Engine engine;
    void SetUp() override { RegisterDamageComponents(); }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            // Each tick advances by exactly one fixed step, so Step(n) stands for n physics steps.
            engine.Tick(ob::Time::FixedDeltaTime());
        }
    }
};

TEST_F(FarDamageTest, RegisteredWithItsFields) {
    const auto* info = ob::ComponentRegistry::Find("FarDamage");
    ASSERT_NE(info, nullptr);
    for (const char* field : {"COM", "lockAtStart", "strength", "isBreakable", "isDetachable", "loosePoint",
                              "detachPoint", "addTorqueAfterLoose"}) {
        EXPECT_NE(info->FindField(field), nullptr) << field;
    }
    // The component is made by the registry's factory without a game object, which is enough to
    // check that a three-number JSON array fills the vector in x, y, z order.
    auto made = info->create();
    info->FindField("addTorqueAfterLoose")->read(*made, nlohmann::json::array({1.0f, 0.0f, -2.0f}), {});
    EXPECT_EQ(static_cast<FarDamage&>(*made).addTorqueAfterLoose, ob::Vector3(1.0f, 0.0f, -2.0f));
    for (const char* type : {"DamageWheel", "DataJoints"}) {
        EXPECT_NE(ob::ComponentRegistry::Find(type), nullptr) << type;
    }
    const auto* data = ob::ComponentRegistry::Find("DataJoints");
    for (const char* field : {"temp", "connectedBody", "rootRigidbody"}) {
        EXPECT_NE(data->FindField(field), nullptr) << field;
    }
}

TEST_F(FarDamageTest, WithoutAJointItDisablesItself) {
    FarDamage* part = Mirror(nullptr, nullptr, Hinged, true, false);
    // Strength 10 is already under the loose point of 35 and a torque is set, so a part that went
    // on working would have reason to spin. The near-zero angular velocity at the end shows that
    // none was applied.
    part->strength = 10.0f;
    part->addTorqueAfterLoose = {5.0f, 0.0f, 0.0f};
    part->GetGameObject()->GetComponent<ob::Rigidbody>()->SetUseGravity(false);
    part->GetGameObject()->GetComponent<ob::Rigidbody>()->SetVelocity({0.0f, 0.0f, 4.0f});
    Step(10);
    EXPECT_FALSE(part->IsEnabled());
    EXPECT_LT(glm::length(part->GetGameObject()->GetComponent<ob::Rigidbody>()->GetAngularVelocity()), 1e-4f);
}

TEST_F(FarDamageTest, LocksAfterTheNextPhysicsStepOnlyWhenAskedTo) {
    FarDamage* locking = Mirror(nullptr, nullptr, Hinged, true);
    FarDamage* free = Mirror(nullptr, nullptr, Hinged, false);
    ob::GameObject* marker = ob::GameObject::Create("centre of mass", locking->GetTransform());
    marker->GetTransform()->SetLocalPosition({0.1f, -0.05f, 0.0f});
    // The marker is a child of the part, so its local offset is the centre of mass expected on the
    // body after start.
    locking->COM = marker->GetTransform();
    engine.Tick(ob::Time::FixedDeltaTime() * 0.25); // starts them, no physics step yet
    ASSERT_EQ(locking->detachableJoint.joint.Get(), locking->GetGameObject()->GetComponent<ob::ConfigurableJoint>());
    EXPECT_EQ(MotionsOf(*locking->detachableJoint.joint), Hinged) << "locked before physics settled it";
    const ob::Vector3 com = locking->rigid->GetCenterOfMass();
    EXPECT_NEAR(glm::length(com - ob::Vector3(0.1f, -0.05f, 0.0f)), 0.0f, 1e-5f);
    // Together with the quarter tick this makes 1.25 fixed steps, so physics has now run and the
    // lock is due.
    Step();
    EXPECT_EQ(MotionsOf(*locking->detachableJoint.joint), Motions{}) << "all six locked";
    // The motions from before the lock have to be kept, since loosening gives them back to the
    // joint.
    Motions kept{locking->detachableJoint.jointMotionX,        locking->detachableJoint.jointMotionY,
                 locking->detachableJoint.jointMotionZ,        locking->detachableJoint.jointMotionAngularX,
                 locking->detachableJoint.jointMotionAngularY, locking->detachableJoint.jointMotionAngularZ};
    EXPECT_EQ(kept, Hinged);
    Step(5);
    EXPECT_EQ(MotionsOf(*free->detachableJoint.joint), Hinged);
}

// A mirror on the Sedan's body.
class FarDamageOnCarTest : public SedanDamageFixture {
protected:
    FarDamage* part = nullptr;
    void SetUp() override {
        SedanDamageFixture::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so it is
        // checked here before `car` is used.
        ASSERT_FALSE(HasFatalFailure());
        part = Mirror(car->GetGameObject()->GetTransform(), car->rigid.Get(), Hinged, true);
        // These ticks let the mirror start and lock, which the tests rely on when they expect six
        // locked motions before it loosens.
        for (int i = 0; i < 4; ++i) {
            engine.Tick(ob::Time::FixedDeltaTime());
        }
    }
    void HitHeadOn() {
        // Velocity runs straight against the normal and the contact is at the origin, so the full
        // 20 points are lost. No tick is involved: the effect is there when Damage returns.
        Hit hit(*part, ob::Vector3(0.0f), {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -5.0f});
        part->Damage(hit.collision);
    }
};

// Hits straight at the part's origin take 20 points each: it loosens at 35 and comes off at 0.
TEST_F(FarDamageOnCarTest, HitsLoosenAndThenBreakOffAsTheCarsDebris) {
    // Nothing here sets the owner; the part has found the car by itself.
    EXPECT_EQ(part->owner.Get(), car);
    // This raw pointer is good only up to the fifth hit, which destroys the joint.
    ob::ConfigurableJoint* joint = part->GetGameObject()->GetComponent<ob::ConfigurableJoint>();
    struct Step {
        float strength;
        Motions motions;
    };
    // Strength goes 100, 80, 60, 40 with the joint still locked; the fourth hit leaves 20, which
    // is under 35, and the hinge motions return.
    for (const Step& expected : {Step{80, Motions{}}, Step{60, Motions{}}, Step{40, Motions{}}, Step{20, Hinged}}) {
        SCOPED_TRACE(expected.strength);
        HitHeadOn();
        EXPECT_FLOAT_EQ(part->strength, expected.strength);
        EXPECT_EQ(MotionsOf(*joint), expected.motions);
        EXPECT_FALSE(part->broken);
    }
    HitHeadOn();
    EXPECT_FLOAT_EQ(part->strength, 0.0f);
    EXPECT_TRUE(part->broken);
    // Breaking removes the joint and the parent but leaves the object itself alive, now with a
    // WaitingDestroy that names the car as owner.
    ob::GameObject* mirror = part->GetGameObject();
    EXPECT_EQ(mirror->GetComponent<ob::ConfigurableJoint>(), nullptr);
    EXPECT_FALSE(part->detachableJoint.joint);
    EXPECT_EQ(mirror->GetTransform()->GetParent(), nullptr);
    auto* lifetime = mirror->GetComponent<WaitingDestroy>();
    ASSERT_NE(lifetime, nullptr);
    EXPECT_TRUE(lifetime->WaitDestroy);
    EXPECT_EQ(lifetime->owner.Get(), car);
    ASSERT_EQ(car->detachedParts.size(), 1u);
    HitHeadOn(); // a broken part takes no more
    engine.Tick(ob::Time::FixedDeltaTime());
    EXPECT_EQ(car->detachedParts.size(), 1u);
}

TEST_F(FarDamageOnCarTest, ReplayDrivenCarKeepsItsMirror) {
    car->ReplayDepth = 1;
    // Six full hits would cost 120 points, more than the whole strength, so an unchanged 100 means
    // that none of them counted.
    for (int i = 0; i < 6; ++i) {
        HitHeadOn();
    }
    car->ReplayDepth = 0;
    EXPECT_FLOAT_EQ(part->strength, 100.0f);
    EXPECT_FALSE(part->broken);
}

TEST_F(FarDamageTest, DamageFollowsTheHitsDirectionAndDistance) {
    FarDamage* part = Mirror(nullptr, nullptr, Hinged, true);
    Step(2);
    struct Case {
        const char* name;
        ob::Vector3 point;  // part space, m
        ob::Vector3 normal; // world
        ob::Vector3 v;      // relative velocity, m/s
        float loss;
    };
    // The loss follows angle and distance, not speed. The glancing hit moves at 4.24 m/s, 45
    // degrees off the normal, and costs 20 × 0.707 = 14.14. At 1.5 m a quarter of the 20 is left.
    // A vertical hit costs nothing even when it runs straight along its normal, and a zero
    // velocity, which has no direction, has to give 0.
    const Case cases[] = {
        {"head-on at the origin", {0, 0, 0}, {0, 0, 1}, {0, 0, -5}, 20.0f},
        {"head-on 1.5 m away", {1.5f, 0, 0}, {0, 0, 1}, {0, 0, -5}, 5.0f},
        {"out of reach", {0, 2.5f, 0}, {0, 0, 1}, {0, 0, -5}, 0.0f},
        {"glancing", {0, 0, 0}, {0, 0, 1}, {3, 0, -3}, 20.0f * std::sqrt(0.5f)},
        {"from above", {0, 0, 0}, {0, 1, 0}, {0, -5, 0}, 0.0f},
        {"no speed", {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from full strength, so no loss carries over and the part stays well
        // above its loose point.
        part->strength = 100.0f;
        Hit hit(*part, c.point, c.normal, c.v);
        part->Damage(hit.collision);
        EXPECT_NEAR(100.0f - part->strength, c.loss, 1e-3f);
    }
}

TEST_F(FarDamageTest, AnUnlockedPartKeepsItsFreedomsWhenItLoosens) {
    FarDamage* part = Mirror(nullptr, nullptr, Hinged, false);
    Step(3);
    // One hit takes 40 to 20, past the loose point. Writing back motions that were never saved
    // would set six zeros, which mean Locked.
    part->strength = 40.0f;
    Hit hit(*part, ob::Vector3(0.0f), {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -5.0f});
    part->Damage(hit.collision);
    // Without this check the hinge test below would also pass for a part that had not loosened at
    // all.
    ASSERT_LE(part->strength, static_cast<float>(part->loosePoint));
    EXPECT_EQ(MotionsOf(*part->detachableJoint.joint), Hinged) << "loosening locked a part that was never locked";
}

// Its own contacts wear it down: a ball thrown at a mirror held to the world.
TEST_F(FarDamageTest, ItsOwnContactsWearItDownLoosenItAndBreakItOff) {
    FarDamage* part = Mirror(nullptr, nullptr, Hinged, true);
    part->GetGameObject()->GetComponent<ob::Rigidbody>()->SetUseGravity(false);
    Step(3);
    auto throwBall = [&](float speed) {
        ob::GameObject* ball = ob::GameObject::Create("ball");
        // The ball starts in front of the part's present position. With a radius of 0.1 and half
        // the mirror's depth, 0.05, the gap is 0.45 m, crossed in about 0.075 s at 6 m/s.
        ball->GetTransform()->SetPosition(part->GetTransform()->GetPosition() + ob::Vector3(0.0f, 0.0f, 0.6f));
        ball->AddComponent<ob::SphereCollider>()->SetRadius(0.1f);
        auto* body = ball->AddComponent<ob::Rigidbody>();
        body->SetMass(5.0f);
        body->SetUseGravity(false);
        body->SetVelocity({0.0f, 0.0f, -speed});
        Step(30);
        // The old ball is removed at once so that the next one meets only the mirror, and one more
        // step runs without it.
        ob::DestroyImmediate(ball);
        Step();
    };
    throwBall(6.0f);
    EXPECT_LT(part->strength, 100.0f) << "the part's own hit did no harm";
    EXPECT_GT(part->strength, static_cast<float>(part->loosePoint));
    EXPECT_EQ(MotionsOf(*part->detachableJoint.joint), Motions{});
    // One point above the threshold, so a loss of a single point loosens the part while a break
    // would need 36.
    part->strength = static_cast<float>(part->loosePoint) + 1.0f;
    throwBall(6.0f);
    EXPECT_LE(part->strength, static_cast<float>(part->loosePoint));
    // This has to be fatal: a broken part has no joint left for the next line to read.
    ASSERT_FALSE(part->broken);
    EXPECT_EQ(MotionsOf(*part->detachableJoint.joint), Hinged) << "a loosened mirror cannot fold";
    part->strength = 1.0f;
    throwBall(6.0f);
    EXPECT_TRUE(part->broken);
    EXPECT_EQ(part->GetGameObject()->GetComponent<ob::ConfigurableJoint>(), nullptr);
    EXPECT_NE(part->GetGameObject()->GetComponent<WaitingDestroy>(), nullptr);
}

// The loose part's pose after one second of game time driven at `fps` frames per second.
ob::Quaternion SwingAfterOneSecond(double fps) {
    // Each call builds its own engine, so the two frame rates run in separate worlds from the same
    // starting state.
    ob::Engine engine;
    RegisterDamageComponents();
    constexpr Motions AllFree{Free, Free, Free, Free, Free, Free};
    FarDamage* part = Mirror(nullptr, nullptr, AllFree, false);
    // Already under the loose point, so the torque can act without any hit, and the fully free
    // joint does not hold the swing back.
    part->strength = 20.0f;
    part->addTorqueAfterLoose = {0.05f, 0.0f, 0.0f};
    auto* body = part->GetGameObject()->GetComponent<ob::Rigidbody>();
    body->SetUseGravity(false);
    body->SetVelocity({0.0f, 0.0f, 3.0f});
    // Frame count times frame length is one second in both runs: 30 × 1/30 and 144 × 1/144.
    const int frames = static_cast<int>(std::lround(fps));
    for (int i = 0; i < frames; ++i) {
        engine.Tick(1.0 / fps);
    }
    return body->GetRotation();
}

TEST(FarDamageFrameRateTest, LooseTorqueGivesTheSameSwingAtAnyFrameRate) {
    const ob::Quaternion slow = SwingAfterOneSecond(30.0);
    const ob::Quaternion fast = SwingAfterOneSecond(144.0);
    // Two parts that never moved would agree perfectly, so a real swing is required first.
    EXPECT_GT(glm::degrees(glm::angle(slow)), 5.0f) << "the torque did not swing the part";
    // The dot product of two unit quaternions is the cosine of half the angle between them, and
    // its sign is dropped because q and -q are the same rotation. The limit allows about 0.16
    // degrees. A push given once per frame would act 144 times in one run and 30 in the other.
    EXPECT_GT(std::fabs(glm::dot(slow, fast)), 1.0f - 1e-6f);
}

} // namespace
