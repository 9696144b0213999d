/*
 * Checks that a detachable car part can be captured as a snapshot and later put back, with its
 * body, joint, pose, flags and lifetime countdown. Most of the tests follow one path: capture a
 * state (and, where a joint must be rebuilt, a template object holding joint and body settings),
 * change the part through damage or direct writes, restore, then compare the live components or a
 * second capture. The template has to be taken while the settings to be kept still exist, and
 * state and template go together into the restore. The remaining tests pin down the helpers on
 * that path: the comparison of two states, the source of the captured pose, and the copying of
 * body settings. Simulated time moves only when a test ticks the engine, so a capture straight
 * after a restore sees exactly what the restore wrote.
 */
#include "damage/CloseOpenSysytem.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include "SedanDamageFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using ob::JointMotion;
using ob::Quaternion;
using ob::Vector3;
using State = Tavik_DetachablePart::ReplayState;

constexpr double Step = 0.015;

// Every part object counts as leased by a recording while it lives, as in a game that records.
class LeasedByRecording {
public:
    // The hook is shared by the whole process, so the earlier function is saved in the initializer
    // before the body replaces it.
    LeasedByRecording() : previous(Tavik_ReplayHooks::IsRetained()) {
        Tavik_ReplayHooks::IsRetained() = [](const ob::GameObject&) { return true; };
    }
    // Putting the saved hook back in the destructor also covers a test that leaves early through a
    // failed ASSERT, so later tests don't inherit the always-true answer.
    ~LeasedByRecording() { Tavik_ReplayHooks::IsRetained() = previous; }
    // A copy would run the destructor a second time and could put the old hook back while the
    // first object still relies on its own.
    LeasedByRecording(const LeasedByRecording&) = delete;
    LeasedByRecording& operator=(const LeasedByRecording&) = delete;

private:
    std::function<bool(const ob::GameObject&)> previous;
};

class DetachablePartReplayStateTest : public SedanDamageFixture {
protected:
    // A failed ASSERT in the base SetUp returns from that function alone, so the fatal-failure
    // check keeps this one from ticking a half-built world. The single tick lets the freshly made
    // car run a step before a test touches it.
    void SetUp() override {
        SedanDamageFixture::SetUp();
        if (!HasFatalFailure()) {
            engine.Tick(Step);
        }
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
    }

    // A hinged part on the car's body.
    Tavik_DetachablePart* AddPart(const char* name = "Part") {
        ob::GameObject* go = ob::GameObject::Create(name, car->GetTransform());
        // The object stays inactive while it is put together, so the part component starts up with
        // collider, body and joint already configured. Adding the part last and activating
        // afterwards is what lets it find them.
        go->SetActive(false);
        go->GetTransform()->SetLocalPosition({1.2f, 0.6f, 0.0f});
        go->AddComponent<ob::BoxCollider>()->SetSize({0.1f, 0.6f, 1.0f});
        go->AddComponent<ob::Rigidbody>()->SetMass(20.0f);
        auto* j = go->AddComponent<ob::ConfigurableJoint>();
        // The joint ties the part to the car's body: linear motion is locked on all three axes,
        // and turning about the local Y axis is limited, with a lower limit of -70 degrees, which
        // makes it a hinge.
        j->SetConnectedBody(car->rigid.Get());
        j->SetAxis({0.0f, 1.0f, 0.0f});
        j->SetAngularXMotion(JointMotion::Limited);
        j->SetXMotion(JointMotion::Locked);
        j->SetYMotion(JointMotion::Locked);
        j->SetZMotion(JointMotion::Locked);
        j->SetLowAngularXLimit({-70.0f});
        auto* part = go->AddComponent<Tavik_DetachablePart>();
        go->SetActive(true);
        // One tick after activation lets the part finish its start-up before the caller captures
        // or damages it.
        engine.Tick(Step);
        return part;
    }

    // Finds a part by object name below the given car and returns null when there is none, so
    // callers assert on the result. A part that has come off and lost its parent is no longer
    // below the car; fetch the pointer before breaking the part and keep it.
    Tavik_DetachablePart* Door(Tavik_CarControllerV3* of, const char* name = "DoorFrontLeft") {
        for (Tavik_DetachablePart* part : of->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
            if (part->GetGameObject()->GetName() == name) {
                return part;
            }
        }
        return nullptr;
    }
};

TEST_F(DetachablePartReplayStateTest, SameReplayStateUsesTheStoresTolerances) {
    // The values are non-zero where a tolerance is tested, so a small offset is added to an
    // ordinary magnitude. At 1.1 neighbouring floats lie about 1.2e-7 apart, so adding 1e-6 really
    // changes the number and the "same" result comes from the tolerance, not from rounding.
    State base;
    base.Parent = car->GetTransform();
    base.ConnectedTransform = car->GetTransform();
    base.Position = {1.0f, 2.0f, 3.0f};
    base.Velocity = {0.5f, 0.0f, 0.0f};
    // Normalized so that it is a real rotation; q and -q then describe the same orientation, which
    // the negated case below depends on.
    base.Rotation = glm::normalize(Quaternion(0.9f, 0.1f, 0.3f, 0.2f));
    base.Strength = 80.0f;
    base.Mass = 20.0f;
    base.LastDamage = 3.0f;
    base.TilingSize = {1.1f, 1.1f};
    base.TilingOffset = {1.2f, 0.5f};
    base.Layer = 8;
    ob::GameObject* other = ob::GameObject::Create("Other");
    struct Case {
        const char* name;
        std::function<void(State&)> change;
        bool same;
    };
    // Each entry changes one thing in a copy of the base state and says whether the two still
    // count as the same. Tiling and position accept tiny differences, while strength must differ
    // even for the next representable float below 80, so it is compared without any tolerance.
    std::vector<Case> cases = {
        {"identical", [](State&) {}, true},
        {"tiling size off by 1e-6", [](State& s) { s.TilingSize.x += 1e-6f; }, true},
        {"tiling size off by 1e-3", [](State& s) { s.TilingSize.x += 1e-3f; }, false},
        {"tiling offset off by 1e-6", [](State& s) { s.TilingOffset.y += 1e-6f; }, true},
        {"tiling offset off by 1e-3", [](State& s) { s.TilingOffset.y += 1e-3f; }, false},
        {"the same rotation as -q", [](State& s) { s.Rotation = -s.Rotation; }, true},
        {"rotation turned by 1 degree",
         [](State& s) { s.Rotation = glm::angleAxis(glm::radians(1.0f), Vector3(0, 1, 0)) * s.Rotation; }, false},
        {"position off by 1e-5", [](State& s) { s.Position.x += 1e-5f; }, true},
        {"position off by 1e-3", [](State& s) { s.Position.x += 1e-3f; }, false},
        {"velocity off by 1e-3", [](State& s) { s.Velocity.y += 1e-3f; }, false},
        {"angular velocity off by 1e-3", [](State& s) { s.AngularVelocity.z += 1e-3f; }, false},
        {"strength off by a little", [](State& s) { s.Strength = std::nextafter(s.Strength, 0.0f); }, false},
        {"mass", [](State& s) { s.Mass += 0.5f; }, false},
        {"last damage", [](State& s) { s.LastDamage += 0.5f; }, false},
        {"parent", [&](State& s) { s.Parent = other->GetTransform(); }, false},
        {"no parent", [](State& s) { s.Parent = nullptr; }, false},
        {"connected transform", [](State& s) { s.ConnectedTransform = nullptr; }, false},
        {"layer", [](State& s) { s.Layer = 12; }, false},
    };
    // Pointers to members let one loop flip each flag in turn, so a flag that the comparison
    // overlooks shows up as its own failing case.
    bool State::*flags[] = {&State::Broken,          &State::Loosed,          &State::Active,    &State::HasBody,
                            &State::HasJoint,        &State::Enabled,         &State::CarSpace,  &State::OtherBroken,
                            &State::MaterialChanged, &State::MaterialStarted, &State::HasTiling, &State::DoorEnabled,
                            &State::Gravity,         &State::Kinematic};
    for (size_t i = 0; i < std::size(flags); ++i) {
        // The member pointer is copied into the lambda because the lambda runs in a later loop,
        // when this loop's index is gone.
        cases.push_back({"a flag", [flag = flags[i]](State& s) { s.*flag = !(s.*flag); }, false});
    }
    JointMotion State::*motions[] = {&State::X,        &State::Y,        &State::Z,
                                     &State::AngularX, &State::AngularY, &State::AngularZ};
    for (size_t i = 0; i < std::size(motions); ++i) {
        // Free has to differ from the motion a default State holds, otherwise the case would
        // change nothing and the expected "not same" would fail.
        cases.push_back({"a motion", [m = motions[i]](State& s) { s.*m = JointMotion::Free; }, false});
    }
    // The count covers the list above, not State itself: a new flag in State needs an entry in the
    // list as well as a new number here.
    EXPECT_EQ(std::size(flags), 14u);
    for (size_t i = 0; i < cases.size(); ++i) {
        // The index tells apart the cases that share a name. The table has 18 named entries, #0 to
        // #17, so flags are #18 to #31 and motions #32 to #37; "a flag #20" is flags[2], which is
        // Active.
        SCOPED_TRACE(testing::Message() << cases[i].name << " #" << i);
        State changed = base;
        cases[i].change(changed);
        // Checked in both directions, since the comparison must not depend on which state comes
        // first.
        EXPECT_EQ(Tavik_DetachablePart::SameReplayState(base, changed), cases[i].same);
        EXPECT_EQ(Tavik_DetachablePart::SameReplayState(changed, base), cases[i].same);
    }
}

// Runs all eight combinations of asking for the physics pose, being broken and having a body. The
// body's pose is expected in the single case where all three hold; the other seven must give the
// object's pose.
TEST_F(DetachablePartReplayStateTest, ACapturesPoseComesFromTheBodyOnlyForABrokenPartAskedForIt) {
    struct Case {
        bool physicsPose, broken, body;
    };
    for (const Case c :
         {Case{false, false, false}, Case{false, false, true}, Case{false, true, false}, Case{false, true, true},
          Case{true, false, false}, Case{true, false, true}, Case{true, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "physicsPose " << c.physicsPose << " broken " << c.broken << " body "
                                        << c.body);
        ob::GameObject* go = ob::GameObject::Create("Loose piece");
        go->GetTransform()->SetPosition({0.0f, 30.0f, 0.0f});
        auto* body = go->AddComponent<ob::Rigidbody>();
        // Interpolation is what makes the shown pose lag behind the body between steps; without it
        // the two poses could coincide and the test could not tell which one was captured.
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        go->AddComponent<ob::BoxCollider>();
        auto* part = go->AddComponent<Tavik_DetachablePart>();
        // The flag is written directly instead of going through DamageParts, so the capture is
        // tested on the flag alone without the other effects of breaking.
        part->broken = c.broken;
        // At 20 units per second a 0.015 s step covers 0.3, so half a step parts the two poses by
        // roughly 0.15, far above the 1e-3 asserted below.
        body->SetVelocity({0.0f, 0.0f, 20.0f});
        // Falling and moving, half a step into the frame: the object shows the render pose, the body
        // holds the step pose.
        Run(3);
        engine.Tick(Step / 2.0);
        // Read before the body may be destroyed, because the pointer can't be used after that.
        const Vector3 bodyPose = body->GetPosition();
        if (!c.body) {
            ob::DestroyImmediate(body);
        }
        const Vector3 objectPose = go->GetTransform()->GetPosition();
        // Guards the test itself: if both poses were equal, the comparison after the capture would
        // pass whichever source was used.
        ASSERT_GT(glm::distance(bodyPose, objectPose), 1e-3f);
        const State s = part->CaptureReplayState(c.physicsPose);
        const bool fromBody = c.physicsPose && c.broken && c.body;
        EXPECT_EQ(s.Position, fromBody ? bodyPose : objectPose);
        EXPECT_EQ(s.HasBody, c.body);
        // A piece with a body is still moving here, so its captured velocity is non-zero; without
        // a body the capture must report zero.
        EXPECT_EQ(s.Velocity == Vector3(0.0f), !c.body);
        EXPECT_FALSE(s.CarSpace);
        // Removed at once because the next round creates its piece at the same spot, where the two
        // colliders would overlap.
        ob::DestroyImmediate(go);
    }
}

TEST_F(DetachablePartReplayStateTest, RestoreMakesAndDropsBodyJointAndLifetime) {
    struct Case {
        const char* name;
        bool startBroken; // the part is knocked off before the restore
        std::function<void(State&)> change;
        bool body, joint, countdown; // after the restore (and the frame's end)
    };
    // Each change edits a snapshot of an attached part with body and joint. HasJoint is cleared
    // together with HasBody because a joint needs a body on its object, and the broken states drop
    // joint and parent as a part that has come off would.
    const Case cases[] = {
        {"no body: the body goes", false,
         [](State& s) {
             s.HasBody = false;
             s.HasJoint = false;
         },
         false, false, false},
        {"broken on an inactive object: no countdown", false,
         [](State& s) {
             s.Broken = true;
             s.HasJoint = false;
             s.Parent = nullptr;
             s.Active = false;
         },
         true, false, false},
        {"broken on an active object: 80 s and the car knows it", false,
         [](State& s) {
             s.Broken = true;
             s.HasJoint = false;
             s.Parent = nullptr;
         },
         true, false, true},
        {"attached again after coming off: the countdown stops", true, [](State&) {}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tavik_DetachablePart* part = AddPart(c.name);
        // Taken before the part is knocked off, so in the last case the snapshot still describes
        // an attached part and the restore has to undo the break.
        State s = part->CaptureReplayState(false);
        c.change(s);
        if (c.startBroken) {
            // Zero strength followed by DamageParts is the normal way to break a part. The asserts
            // confirm that the countdown is running, otherwise "the countdown stops" would be
            // proved by one that never started.
            part->strength = 0.0f;
            part->DamageParts();
            ASSERT_TRUE(part->broken);
            ASSERT_TRUE(part->GetGameObject()->GetComponent<WaitingDestroy>()->WaitDestroy);
        }
        part->RestoreReplayState(s, nullptr);
        // Lets the frame end so that components the restore removes with a deferred destroy are
        // really gone before GetComponent looks for them.
        Run(1);
        ob::GameObject* go = part->GetGameObject();
        EXPECT_EQ(go->GetComponent<ob::Rigidbody>() != nullptr, c.body);
        // The part keeps its own references to body and joint next to the components on the
        // object. They must agree after a restore, or later damage code would work on a stale or
        // missing component.
        EXPECT_EQ(static_cast<bool>(part->rigid), c.body);
        EXPECT_EQ(static_cast<bool>(part->NowRigid), c.body);
        EXPECT_EQ(go->GetComponent<ob::ConfigurableJoint>() != nullptr, c.joint);
        EXPECT_EQ(part->detachableJoint.joint.Get(), go->GetComponent<ob::ConfigurableJoint>());
        EXPECT_EQ(part->joint.Get(), part->detachableJoint.joint.Get());
        EXPECT_EQ(part->broken, s.Broken);
        EXPECT_EQ(go->GetTransform()->GetParent(), s.Parent.Get());
        auto* lifetime = go->GetComponent<WaitingDestroy>();
        // A missing lifetime component and one whose countdown is off count as the same result.
        EXPECT_EQ(lifetime != nullptr && lifetime->WaitDestroy, c.countdown);
        // Looks for this part's own lifetime object, so parts left on the car by earlier cases
        // don't count. The null check keeps an empty reference in the list from matching a part
        // that has no lifetime component.
        const bool registered =
            std::any_of(car->detachedParts.begin(), car->detachedParts.end(),
                        [&](const ob::Ref<DetachedPartBase>& p) { return lifetime != nullptr && p.Get() == lifetime; });
        // A part knocked off stays registered with its car; a restored broken one registers again.
        EXPECT_EQ(registered, c.countdown || c.startBroken);
    }
}

TEST_F(DetachablePartReplayStateTest, AJointMadeAgainTakesTheTemplatesSettingsFieldByField) {
    Tavik_DetachablePart* part = AddPart();
    ob::ConfigurableJoint* source = part->detachableJoint.joint.Get();
    ASSERT_NE(source, nullptr);
    // The settings are given distinct numbers, for example the drives 10/1/100, 11/1.1/110 and
    // 12/1.2/120, so a copy that mixes up two axes or two fields fails instead of passing by
    // chance.
    source->SetAnchor({0.1f, 0.2f, 0.3f});
    source->SetAxis({0.0f, 0.0f, 1.0f});
    source->SetSecondaryAxis({1.0f, 0.0f, 0.0f});
    // The connected anchor is given by hand below, so automatic configuration is switched off
    // first; left on, it could replace that value.
    source->SetAutoConfigureConnectedAnchor(false);
    source->SetConnectedAnchor({1.0f, 0.5f, -0.2f});
    source->SetLinearLimit({0.05f, 0.1f, 0.0f});
    source->SetLinearLimitSpring({100.0f, 5.0f});
    source->SetLowAngularXLimit({-60.0f, 0.2f, 0.0f});
    source->SetHighAngularXLimit({5.0f, 0.1f, 0.0f});
    source->SetAngularYLimit({10.0f, 0.0f, 0.0f});
    source->SetAngularZLimit({15.0f, 0.0f, 0.0f});
    source->SetAngularXLimitSpring({50.0f, 2.0f});
    source->SetAngularYZLimitSpring({60.0f, 3.0f});
    source->SetTargetPosition({0.0f, 0.1f, 0.0f});
    source->SetTargetVelocity({0.0f, 0.0f, 0.2f});
    source->SetTargetRotation(glm::angleAxis(0.3f, Vector3(1, 0, 0)));
    source->SetTargetAngularVelocity({0.4f, 0.0f, 0.0f});
    source->SetXDrive({10.0f, 1.0f, 100.0f});
    source->SetYDrive({11.0f, 1.1f, 110.0f});
    source->SetZDrive({12.0f, 1.2f, 120.0f});
    source->SetAngularXDrive({13.0f, 1.3f, 130.0f});
    source->SetAngularYZDrive({14.0f, 1.4f, 140.0f});
    source->SetSlerpDrive({15.0f, 1.5f, 150.0f});
    source->SetRotationDriveMode(ob::ConfigurableJoint::RotationDriveMode::Slerp);
    source->SetProjectionMode(ob::JointProjectionMode::PositionAndRotation);
    source->SetProjectionDistance(0.02f);
    source->SetProjectionAngle(3.0f);
    source->SetEnableCollision(true);
    source->SetEnablePreprocessing(false);
    source->SetBreakForce(5000.0f);
    source->SetBreakTorque(6000.0f);
    source->SetConfiguredInWorldSpace(true);
    source->SetSwapBodies(true);
    source->SetMassScale(2.0f);
    source->SetConnectedMassScale(0.5f);
    ob::Rigidbody* sourceBody = part->GetGameObject()->GetComponent<ob::Rigidbody>();
    sourceBody->SetDrag(0.3f);
    sourceBody->SetAngularDrag(0.7f);
    sourceBody->SetConstraints(ob::RigidbodyConstraints::FreezeRotationX);
    sourceBody->SetCenterOfMass({0.0f, 0.1f, 0.2f});
    // Captured after all joint and body settings are in place and before the break, since the
    // part's joint is gone afterwards.
    ob::GameObject* recorded = part->CaptureReplayTemplate(nullptr);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->GetName(), "Recorded joint settings");
    EXPECT_FALSE(recorded->ActiveSelf());
    EXPECT_TRUE(recorded->IsHiddenAndUnsaved());
    EXPECT_EQ(recorded->GetScene(), part->GetGameObject()->GetScene());
    // A template made from that template copies the same settings.
    ob::GameObject* copied = part->CaptureReplayTemplate(recorded);
    // Holds what the template does not decide: flags, mass and joint motions as they were while
    // the part was attached.
    const State attached = part->CaptureReplayState(false);

    part->strength = 0.0f;
    part->DamageParts();
    ASSERT_TRUE(part->broken);
    Run(2);
    // Proves that the old joint is gone, so the one found after the restore must have been newly
    // made.
    ASSERT_EQ(part->GetGameObject()->GetComponent<ob::ConfigurableJoint>(), nullptr);
    // Uses the second-generation copy while the checks below compare with the first template, so
    // settings must survive template to template to joint.
    part->RestoreReplayState(attached, copied);
    const ob::ConfigurableJoint* made = part->GetGameObject()->GetComponent<ob::ConfigurableJoint>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(part->detachableJoint.joint.Get(), made);
    const ob::ConfigurableJoint& t = *recorded->GetComponent<ob::ConfigurableJoint>();
    // These helpers turn the setting structs into float vectors, which EXPECT_EQ can compare and
    // print. For limits the third number, 0 wherever it is set above, is left out.
    auto limit = [](const ob::SoftJointLimit& l) { return std::vector<float>{l.limit, l.bounciness}; };
    auto spring = [](const ob::SoftJointLimitSpring& l) { return std::vector<float>{l.spring, l.damper}; };
    auto drive = [](const ob::JointDrive& d) {
        return std::vector<float>{d.positionSpring, d.positionDamper, d.maximumForce};
    };
    EXPECT_EQ(made->GetConnectedBody(), car->rigid.Get());
    EXPECT_EQ(made->GetAnchor(), t.GetAnchor());
    EXPECT_EQ(made->GetAxis(), t.GetAxis());
    EXPECT_EQ(made->GetSecondaryAxis(), t.GetSecondaryAxis());
    EXPECT_EQ(made->GetAutoConfigureConnectedAnchor(), false);
    EXPECT_EQ(made->GetConnectedAnchor(), t.GetConnectedAnchor());
    EXPECT_EQ(limit(made->GetLinearLimit()), limit(t.GetLinearLimit()));
    EXPECT_EQ(spring(made->GetLinearLimitSpring()), spring(t.GetLinearLimitSpring()));
    EXPECT_EQ(limit(made->GetLowAngularXLimit()), limit(t.GetLowAngularXLimit()));
    EXPECT_EQ(limit(made->GetHighAngularXLimit()), limit(t.GetHighAngularXLimit()));
    EXPECT_EQ(limit(made->GetAngularYLimit()), limit(t.GetAngularYLimit()));
    EXPECT_EQ(limit(made->GetAngularZLimit()), limit(t.GetAngularZLimit()));
    EXPECT_EQ(spring(made->GetAngularXLimitSpring()), spring(t.GetAngularXLimitSpring()));
    EXPECT_EQ(spring(made->GetAngularYZLimitSpring()), spring(t.GetAngularYZLimitSpring()));
    EXPECT_EQ(made->GetTargetPosition(), t.GetTargetPosition());
    EXPECT_EQ(made->GetTargetVelocity(), t.GetTargetVelocity());
    EXPECT_EQ(made->GetTargetRotation(), t.GetTargetRotation());
    EXPECT_EQ(made->GetTargetAngularVelocity(), t.GetTargetAngularVelocity());
    EXPECT_EQ(drive(made->GetXDrive()), drive(t.GetXDrive()));
    EXPECT_EQ(drive(made->GetYDrive()), drive(t.GetYDrive()));
    EXPECT_EQ(drive(made->GetZDrive()), drive(t.GetZDrive()));
    EXPECT_EQ(drive(made->GetAngularXDrive()), drive(t.GetAngularXDrive()));
    EXPECT_EQ(drive(made->GetAngularYZDrive()), drive(t.GetAngularYZDrive()));
    EXPECT_EQ(drive(made->GetSlerpDrive()), drive(t.GetSlerpDrive()));
    EXPECT_EQ(made->GetRotationDriveMode(), ob::ConfigurableJoint::RotationDriveMode::Slerp);
    EXPECT_EQ(made->GetProjectionMode(), ob::JointProjectionMode::PositionAndRotation);
    // Exact float equality is right here, because the values are stored and read back without any
    // arithmetic.
    EXPECT_EQ(made->GetProjectionDistance(), 0.02f);
    EXPECT_EQ(made->GetProjectionAngle(), 3.0f);
    EXPECT_TRUE(made->GetEnableCollision());
    EXPECT_FALSE(made->GetEnablePreprocessing());
    EXPECT_EQ(made->GetBreakForce(), 5000.0f);
    EXPECT_EQ(made->GetBreakTorque(), 6000.0f);
    EXPECT_TRUE(made->GetConfiguredInWorldSpace());
    EXPECT_TRUE(made->GetSwapBodies());
    EXPECT_EQ(made->GetMassScale(), 2.0f);
    EXPECT_EQ(made->GetConnectedMassScale(), 0.5f);
    // The motions are the snapshot's (locked while attached), not the template's.
    EXPECT_EQ(made->GetAngularXMotion(), attached.AngularX);
    const ob::Rigidbody* body = part->GetGameObject()->GetComponent<ob::Rigidbody>();
    EXPECT_EQ(body->GetDrag(), 0.3f);
    EXPECT_EQ(body->GetAngularDrag(), 0.7f);
    EXPECT_EQ(body->GetConstraints(), ob::RigidbodyConstraints::FreezeRotationX);
    EXPECT_EQ(body->GetCenterOfMass(), Vector3(0.0f, 0.1f, 0.2f));
    // Mass follows the snapshot, while drag, constraints and centre of mass above come from the
    // template.
    EXPECT_EQ(body->GetMass(), attached.Mass);
}

TEST_F(DetachablePartReplayStateTest, BodySettingsCopyKeepsAnAutomaticCentreOfMassAutomatic) {
    ob::GameObject* a = ob::GameObject::Create("A");
    a->AddComponent<ob::BoxCollider>()->SetSize({1.0f, 1.0f, 1.0f});
    auto* source = a->AddComponent<ob::Rigidbody>();
    source->SetMass(7.0f);
    source->SetUseGravity(false);
    source->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
    source->SetCollisionDetectionMode(ob::CollisionDetectionMode::ContinuousDynamic);
    ob::GameObject* b = ob::GameObject::Create("B");
    auto* target = b->AddComponent<ob::Rigidbody>();
    // The target starts with a fixed centre while the source never sets one. Copying the source's
    // computed centre as a number would leave the target fixed, so the copy has to switch it back
    // to automatic.
    target->SetCenterOfMass({1.0f, 2.0f, 3.0f});
    Tavik_DetachablePart::CopyBodySettings(*source, *target);
    EXPECT_TRUE(target->IsCenterOfMassAutomatic());
    EXPECT_EQ(target->GetMass(), 7.0f);
    EXPECT_FALSE(target->UseGravity());
    EXPECT_EQ(target->GetInterpolation(), ob::RigidbodyInterpolation::Interpolate);
    EXPECT_EQ(target->GetCollisionDetectionMode(), ob::CollisionDetectionMode::ContinuousDynamic);
}

TEST_F(DetachablePartReplayStateTest, NonFiniteValuesAreNotWrittenAndMassStaysPositive) {
    // Made before the restores so that it catches their log lines.
    ob::test::LogCapture log;
    Tavik_DetachablePart* part = AddPart();
    ob::Rigidbody* body = part->GetGameObject()->GetComponent<ob::Rigidbody>();
    const Vector3 before = part->GetTransform()->GetPosition();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    State s = part->CaptureReplayState(false);
    s.Position.x = nan;
    s.Velocity = {INFINITY, 0.0f, 0.0f};
    s.Mass = 0.0f;
    part->RestoreReplayState(s, nullptr);
    // The same bad state goes in twice, and a third restore follows below, yet one "non-finite"
    // line is expected in total: a replay that restores every frame must not flood the log.
    part->RestoreReplayState(s, nullptr);
    // Nothing ticks between reading the old position and this check, so exact equality shows that
    // the NaN position was not written.
    EXPECT_EQ(part->GetTransform()->GetPosition(), before);
    EXPECT_TRUE(std::isfinite(body->GetVelocity().x));
    EXPECT_EQ(body->GetMass(), Tavik_DetachablePart::MinimumRestoredMass);
    // NaN needs its own check because every ordered comparison with it is false, so a plain "less
    // than the minimum" test would let it through.
    s.Mass = nan;
    part->RestoreReplayState(s, nullptr);
    EXPECT_EQ(body->GetMass(), Tavik_DetachablePart::MinimumRestoredMass);
    int lines = 0;
    for (const auto& line : log.Lines()) {
        lines += line.message.find("non-finite") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
    // Steps the physics afterwards, since a bad value left in the body would spread to the pose on
    // the next steps.
    Run(3);
    EXPECT_TRUE(std::isfinite(part->GetTransform()->GetPosition().x));
}

TEST_F(DetachablePartReplayStateTest, CatalogueDoorsComeBackToTheirCapturedState) {
    // Lives until the end of the test, so the hook answers true during every break, restore and
    // tick below.
    LeasedByRecording leased;
    struct Case {
        const char* name;
        float strength; // before the capture: 100 attached, at loosePoint loose, 0 broken
    };
    // Paired with the cases by index, so each case starts on a door that no earlier case has
    // damaged.
    const char* doors[] = {"DoorFrontLeft", "DoorFrontRight", "DoorRearLeft"};
    const Case cases[] = {{"attached", 100.0f}, {"loose", 30.0f}, {"broken", 0.0f}};
    Run(10);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Tavik_DetachablePart* door = Door(car, doors[i]);
        ASSERT_NE(door, nullptr);
        if (c.strength < 100.0f) {
            door->strength = c.strength;
            door->DamageParts();
            Run(5);
        }
        ASSERT_EQ(door->broken, c.strength <= 0.0f);
        // With the loose point at 35, strength 30 gives loose, 100 gives neither flag, and 0 gives
        // broken but not loose.
        ASSERT_EQ(door->loosed, c.strength <= 35.0f && c.strength > 0.0f);
        ob::GameObject* recorded = door->CaptureReplayTemplate(nullptr);
        const State captured = door->CaptureReplayState(false);
        // An attached or broken catalogue panel has no joint of its own: the template takes the
        // settings of its hidden joint-settings object.
        ASSERT_NE(recorded->GetComponent<ob::ConfigurableJoint>(), nullptr);
        ASSERT_NE(recorded->GetComponent<ob::Rigidbody>(), nullptr);
        EXPECT_EQ(recorded->GetComponent<ob::ConfigurableJoint>()->GetConnectedBody(), car->rigid.Get());
        // The catalogue's panels have no joint and no body until they work loose.
        EXPECT_EQ(captured.HasJoint, door->loosed && !door->broken);
        EXPECT_EQ(captured.HasBody, door->loosed || door->broken);
        EXPECT_EQ(captured.ConnectedTransform.Get(), captured.HasJoint ? car->rigid->GetTransform() : nullptr);
        EXPECT_EQ(captured.DoorEnabled, !door->broken);
        EXPECT_TRUE(captured.Active && captured.Enabled);

        // Changed: knocked off (or, when already off, flung and moved to another layer), then stepped.
        if (!door->broken) {
            door->strength = 0.0f;
            door->DamageParts();
        } else {
            door->GetGameObject()->GetComponent<ob::Rigidbody>()->SetVelocity({0.0f, 6.0f, 3.0f});
            door->GetGameObject()->SetLayer(12);
        }
        Run(8);
        // The change must be visible to the comparison, otherwise the equality after the restore
        // would prove nothing.
        ASSERT_FALSE(Tavik_DetachablePart::SameReplayState(captured, door->CaptureReplayState(false)));
        door->RestoreReplayState(captured, recorded);
        // Captured with no tick in between, so gravity or the hinge can't move the panel away from
        // what was restored.
        const State again = door->CaptureReplayState(false);
        EXPECT_TRUE(Tavik_DetachablePart::SameReplayState(captured, again));
        EXPECT_EQ(again.Velocity, captured.Velocity);
        // The panel's own collider is held off again while it is attached.
        ASSERT_TRUE(door->tempMeshCol);
        EXPECT_EQ(door->tempMeshCol->IsEnabled(), door->loosed || door->broken);

        if (door->broken) {
            // The broken door's state also goes onto the same door of a fresh car of its model.
            Tavik_CarControllerV3* fresh = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(6.0f, 0.7f, 0.0f));
            ASSERT_NE(fresh, nullptr);
            Run(2);
            Tavik_DetachablePart* same = Door(fresh, doors[i]);
            ASSERT_NE(same, nullptr);
            ASSERT_FALSE(same->broken);
            same->RestoreReplayState(captured, recorded);
            EXPECT_TRUE(Tavik_DetachablePart::SameReplayState(captured, same->CaptureReplayState(false)));
            auto* lifetime = same->GetGameObject()->GetComponent<WaitingDestroy>();
            ASSERT_NE(lifetime, nullptr);
            EXPECT_TRUE(lifetime->WaitDestroy);
            // The countdown must belong to the car the state was put onto, not to the one it was
            // captured from.
            EXPECT_EQ(lifetime->owner.Get(), fresh);
            Run(3);
            EXPECT_EQ(same->GetGameObject()->GetComponent<ob::ConfigurableJoint>(), nullptr);
            EXPECT_EQ(same->GetTransform()->GetParent(), nullptr);
        } else {
            // It stays with the car: fixed in it while attached, on its hinge while loose.
            const Vector3 restoredLocal =
                car->GetTransform()->InverseTransformPoint(door->GetTransform()->GetPosition());
            Run(20);
            const State held = door->CaptureReplayState(false);
            EXPECT_EQ(held.HasJoint, captured.HasJoint);
            EXPECT_EQ(held.Parent, captured.Parent);
            // A loose door may swing on its hinge, so it is allowed 0.5; an attached one has to
            // stay within 1e-3 of its place.
            EXPECT_LT(glm::distance(car->GetTransform()->InverseTransformPoint(held.Position), restoredLocal),
                      c.strength < 100.0f ? 0.5f : 1e-3f);
        }
    }
}

} // namespace
