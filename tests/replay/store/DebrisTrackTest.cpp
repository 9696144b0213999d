/*
 * Checks how a debris track reads a loose car piece into frames, blends between stored frames and
 * puts a frame back on a piece. Captures and restores work on the same live game object, so the
 * tests change it with one and look at it with the other, or with a fresh Debris made on the spot.
 * Engine ticks sit between steps because physics and deferred destruction take effect there. The
 * retention state shared by all recordings is reset before and after each test.
 */
#include "replay/store/Tavik_ReplayData_Debris.h"

#include "damage/VehicleImpactMotion.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

#include "damage/SedanDamageFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ob::Vector3;
using Debris = Tavik_ReplayData::Debris;
using DebrisFrame = Tavik_ReplayData::DebrisFrame;

constexpr float Step = 0.015f;

// Loose pieces of a real Sedan's debris beside it, on the test world's asphalt.
class DebrisTrackTest : public SedanDamageFixture {
protected:
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before the world is used.
    void SetUp() override {
        SedanDamageFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Tavik_ReplayData::ResetRetention();
        engine.Tick(Step);
    }
    void TearDown() override { Tavik_ReplayData::ResetRetention(); }

    // A piece with a collider lying 3 m beside the car; without a body unless asked.
    ob::GameObject* Piece(const char* name, bool body) {
        ob::GameObject* piece = ob::GameObject::Create(name);
        piece->GetTransform()->SetPosition(world.asphaltStart + Vector3(3.0f, 1.0f, 0.0f));
        piece->AddComponent<ob::BoxCollider>()->SetSize(Vector3(0.4f, 0.1f, 0.3f));
        if (body) {
            piece->AddComponent<ob::Rigidbody>();
        }
        return piece;
    }
    // A loose, falling piece of 3 kg with every setting away from its default.
    static DebrisFrame Loose() {
        // Odd values make a setting that a restore leaves out show up in ExpectSettings. Gravity
        // is off, so after a tick the velocity differs from the one set here by little more than
        // damping.
        DebrisFrame frame;
        frame.HasBody = true;
        frame.Kinematic = false;
        frame.Gravity = false;
        frame.Collisions = false;
        frame.Mass = 3.0f;
        frame.LinearDamping = 0.2f;
        frame.AngularDamping = 0.7f;
        frame.Layer = 5;
        frame.Constraints = ob::RigidbodyConstraints::FreezeRotationX;
        frame.Interpolation = ob::RigidbodyInterpolation::Interpolate;
        frame.Detection = ob::CollisionDetectionMode::Continuous;
        frame.Velocity = {1.0f, 2.0f, 3.0f};
        frame.AngularVelocity = {0.0f, 1.0f, 0.0f};
        return frame;
    }
    // Floats are compared exactly because they should be copied, not computed. Layer and
    // velocities are left out: the layer belongs to the game object, and the velocities change
    // with every tick.
    static void ExpectSettings(const ob::Rigidbody& body, const DebrisFrame& frame) {
        EXPECT_EQ(body.IsKinematic(), frame.Kinematic);
        EXPECT_EQ(body.UseGravity(), frame.Gravity);
        EXPECT_EQ(body.GetDetectCollisions(), frame.Collisions);
        EXPECT_EQ(body.GetMass(), frame.Mass);
        EXPECT_EQ(body.GetDrag(), frame.LinearDamping);
        EXPECT_EQ(body.GetAngularDrag(), frame.AngularDamping);
        EXPECT_EQ(body.GetConstraints(), frame.Constraints);
        EXPECT_EQ(body.GetInterpolation(), frame.Interpolation);
        EXPECT_EQ(body.GetCollisionDetectionMode(), frame.Detection);
    }
};

// One Debris restores and a second one on the same piece captures, so the captured values must
// come from the live body and not from anything the restorer remembers.
TEST_F(DebrisTrackTest, CaptureReadsTheBodyOrOnlyTheLayer) {
    ob::GameObject* piece = Piece("mirror", true);
    Debris track(*piece);
    Debris restorer(*piece);
    // Settings put on by a restore are what a capture reads back.
    DebrisFrame loose = Loose();
    // With gravity on, the tick changes the velocity, so the capture has to match the body's
    // present value, not the frame restored. The speed starts at sqrt(1 + 4 + 9), about 3.74 m/s,
    // and one step leaves it well above 1.
    loose.Gravity = true;
    restorer.Restore(loose, car);
    engine.Tick(Step);
    DebrisFrame frame = track.Capture();
    EXPECT_TRUE(frame.HasBody);
    EXPECT_EQ(frame.Layer, 5);
    ExpectSettings(*piece->GetComponent<ob::Rigidbody>(), frame);
    EXPECT_EQ(frame.Mass, 3.0f);
    EXPECT_EQ(frame.Velocity, piece->GetComponent<ob::Rigidbody>()->GetVelocity());
    EXPECT_GT(glm::length(frame.Velocity), 1.0f);

    ob::GameObject* bare = Piece("fender", false);
    bare->SetLayer(7);
    // Without a body the capture still reports the layer, while mass 0 and collisions off show
    // that no body settings were made up.
    frame = Debris(*bare).Capture();
    EXPECT_FALSE(frame.HasBody);
    EXPECT_EQ(frame.Layer, 7);
    EXPECT_EQ(frame.Mass, 0.0f);
    EXPECT_FALSE(frame.Collisions);

    ob::DestroyImmediate(bare);
    ob::GameObject* gone = Piece("gone", true);
    // The track is made while the piece lives and outlives it. Capture then has to notice the loss
    // and give a frame with no body and layer 0.
    Debris lost(*gone);
    ob::DestroyImmediate(gone);
    frame = lost.Capture();
    EXPECT_FALSE(frame.HasBody);
    EXPECT_EQ(frame.Layer, 0);
    lost.Restore(Loose(), car); // nothing to hand back
}

// Velocities are blended when both frames have a body and agree on being kinematic; otherwise the
// first frame's values are taken. The layer comes from the first frame in each case.
TEST_F(DebrisTrackTest, SampleBlendsVelocitiesOnlyBetweenBodiesOfOneKind) {
    ob::GameObject* piece = Piece("mirror", false);
    Debris track(*piece);
    DebrisFrame still = Loose();
    still.Velocity = Vector3(0.0f);
    still.AngularVelocity = Vector3(0.0f);
    DebrisFrame moving = Loose();
    moving.Velocity = {2.0f, 0.0f, 0.0f};
    moving.AngularVelocity = {0.0f, 0.0f, 4.0f};
    moving.Layer = 6;
    DebrisFrame attached;
    attached.Layer = 9;
    DebrisFrame carried = moving;
    carried.Kinematic = true;
    carried.Velocity = {8.0f, 0.0f, 0.0f};
    // Their indices in the table below are 0 still, 1 moving, 2 attached and 3 carried. Each
    // differs from the one before it, so four are stored.
    for (const DebrisFrame& frame : {still, moving, attached, carried}) {
        track.Frames.Add(frame);
    }
    ASSERT_EQ(track.Frames.StoredCount(), 4);

    struct Case {
        const char* name;
        int index, next;
        float blend;
        Vector3 velocity;
        Vector3 angular;
        int layer;
    };
    // Halfway from 0 to 2 m/s gives 1, and from 0 to 4 rad/s gives 2. A blend of 3 counts as 1 and
    // one of -1 as 0. Indices 3 and 7 both end at the last frame, 3, which gives 8 m/s.
    const std::vector<Case> cases = {
        {"halfway", 0, 1, 0.5f, {1, 0, 0}, {0, 0, 2}, 5},
        {"blend clamped above", 0, 1, 3.0f, {2, 0, 0}, {0, 0, 4}, 5},
        {"blend clamped below", 0, 1, -1.0f, {0, 0, 0}, {0, 0, 0}, 5},
        {"into a frame without a body", 1, 2, 0.5f, {2, 0, 0}, {0, 0, 4}, 6},
        {"out of a frame without a body", 2, 1, 0.5f, {0, 0, 0}, {0, 0, 0}, 9},
        {"into a kinematic body", 1, 3, 0.5f, {2, 0, 0}, {0, 0, 4}, 6},
        {"indices past the end", 3, 7, 0.5f, {8, 0, 0}, {0, 0, 4}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebrisFrame sample = track.Sample(c.index, c.next, c.blend);
        EXPECT_EQ(sample.Velocity, c.velocity);
        EXPECT_EQ(sample.AngularVelocity, c.angular);
        EXPECT_EQ(sample.Layer, c.layer);
    }
    // Between a frame with a body and one without, the first frame comes back unchanged.
    EXPECT_TRUE(DebrisFrame::Same(track.Sample(1, 2, 0.7f), moving));
    EXPECT_TRUE(DebrisFrame::Same(Debris(*piece).Sample(0, 1, 0.5f), DebrisFrame{})) << "an empty track";
}

TEST_F(DebrisTrackTest, RestoringABrokenOffPieceGivesItABodyAndTheDebrisLifetime) {
    ob::GameObject* piece = Piece("mirror", false);
    const Vector3 at = piece->GetTransform()->GetPosition();
    Debris(*piece).Restore(Loose(), car);
    auto* body = piece->GetComponent<ob::Rigidbody>();
    ASSERT_NE(body, nullptr);
    ExpectSettings(*body, Loose());
    EXPECT_EQ(piece->GetLayer(), 5);
    EXPECT_EQ(body->GetPosition(), at);
    // Read before the next tick, while the velocities are still exactly those restored.
    EXPECT_EQ(body->GetVelocity(), Loose().Velocity);
    EXPECT_EQ(body->GetAngularVelocity(), Loose().AngularVelocity);
    auto* lifetime = piece->GetComponent<WaitingDestroy>();
    ASSERT_NE(lifetime, nullptr);
    EXPECT_TRUE(lifetime->WaitDestroy);
    EXPECT_EQ(lifetime->owner.Get(), car);
    engine.Tick(Step);
    // At 3 m/s along z one step covers about 0.045 m, so 0.01 leaves room for damping.
    EXPECT_GT(body->GetPosition().z, at.z + 0.01f) << "it flies on with its velocity";

    // A kinematic state keeps the body's own velocity; an inactive piece gets no lifetime.
    ob::GameObject* hidden = Piece("hood", true);
    hidden->GetComponent<ob::Rigidbody>()->SetVelocity({0.0f, 0.0f, 5.0f});
    auto* stale = hidden->AddComponent<WaitingDestroy>();
    // The countdown has to be running before the piece is made inactive, or there would be nothing
    // for the restore to cancel.
    stale->DestroyDetachedPart(car);
    hidden->SetActive(false);
    DebrisFrame held = Loose();
    held.Kinematic = true;
    Debris(*hidden).Restore(held, car);
    EXPECT_FALSE(stale->WaitDestroy) << "the running countdown is cancelled";
    EXPECT_TRUE(hidden->GetComponent<ob::Rigidbody>()->IsKinematic());
}

TEST_F(DebrisTrackTest, RestoringAPieceWithoutABodyTakesItsBodyAway) {
    ob::GameObject* piece = Piece("mirror", true);
    auto* body = piece->GetComponent<ob::Rigidbody>();
    VehicleImpactMotion* motion = VehicleImpactMotion::Track(body);
    ASSERT_NE(motion, nullptr);
    auto* lifetime = piece->AddComponent<WaitingDestroy>();
    lifetime->DestroyDetachedPart(car);
    engine.Tick(Step);
    // The tick below destroys the body and its motion component, after which the raw pointers must
    // not be used. These references turn false instead.
    ob::Ref<ob::Rigidbody> bodyRef(body);
    ob::Ref<VehicleImpactMotion> motionRef(motion);

    DebrisFrame attached;
    attached.Layer = 3;
    // Destruction is deferred, so both components still exist right after this call and can be
    // checked as switched off. The next tick removes them.
    Debris(*piece).Restore(attached, car);
    EXPECT_EQ(piece->GetLayer(), 3);
    EXPECT_FALSE(lifetime->WaitDestroy);
    // Until the end of the frame the body neither moves nor touches anything.
    EXPECT_TRUE(body->IsKinematic());
    EXPECT_FALSE(body->GetDetectCollisions());
    EXPECT_FALSE(motion->IsEnabled());
    engine.Tick(Step);
    EXPECT_FALSE(bodyRef);
    EXPECT_FALSE(motionRef);
    EXPECT_FALSE(Debris(*piece).Capture().HasBody);
    Debris(*piece).Restore(attached, car); // again: nothing left to take
}

} // namespace
