/*
 * Checks whether a planned move of a replayed car meets another car or a standing dummy, first
 * with whole cars and then with bare colliders. Reset binds the prediction to the owner; Predict
 * then takes a target, a destination pose and a time, and reports a hit, the collider met and the
 * fraction of the path at the first touching pose. The car tests measure the gap with the physics
 * engine and send the owner just short of it or into it, so no car length is written down.
 * Colliders of a target stay cached between calls, and several tests depend on when that cache is
 * renewed.
 */
#include "ReplayPlayerFixture.h"

#include "occupants/DummyFixture.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "replay/playback/VehicleReplayPrediction.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <string>

namespace {

using ob::Quaternion;
using ob::Vector3;
using replay_player_test::ReplayPlayerFixture;

// Two Sedans frozen in place as a replay freezes its car (kinematic bodies that still meet others),
// the owner at the start of the asphalt and the other wherever a test puts it.
class VehicleReplayPredictionTest : public ReplayPlayerFixture {
protected:
    // Seconds a prediction looks ahead unless a test passes its own time. It decides how far a
    // moving target travels: at 1000 m/s it covers 15 m.
    static constexpr float Horizon = 0.015f;
    // One layer for each car, so that a single IgnoreLayerCollision call parts exactly these two
    // cars.
    static constexpr int FreeLayerA = 20;
    static constexpr int FreeLayerB = 21;

    Tavik_CarControllerV3* own = nullptr;
    Tavik_CarControllerV3* other = nullptr;
    VehicleReplayPrediction prediction;

    // The second car spawns 30 m to the side, clear of the owner, and each test then moves it
    // where it needs it.
    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        own = SpawnSedan().car;
        other = SpawnSedan(Vector3(30.0f, 0.0f, 0.0f)).car;
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        Freeze(*own);
        Freeze(*other);
        Place(*own, Start(), ob::Quat::Identity());
    }

    // The owner's rest position, 0.6 m above the start of the asphalt. Tests that place something
    // on the ground take those 0.6 m off again.
    Vector3 Start() const { return world.asphaltStart + Vector3(0.0f, 0.6f, 0.0f); }

    // Zeroing the velocities matters beyond keeping the car still: the prediction counts a live
    // target's body velocity as travel, so a leftover speed would change both hits and step
    // counts.
    static void Freeze(Tavik_CarControllerV3& car) {
        car.rigid->SetIsKinematic(true);
        car.rigid->SetVelocity(Vector3(0.0f));
        car.rigid->SetAngularVelocity(Vector3(0.0f));
    }
    // Moves the whole car as the player moves a replayed one: transform and body together.
    static void Place(Tavik_CarControllerV3& car, const Vector3& position, const Quaternion& rotation) {
        // No tick runs between placing a car and asking about it, so the transform, which
        // OverlapsShifted reads through the colliders, has to be right at once along with the
        // body.
        car.GetTransform()->SetPositionAndRotation(position, rotation);
        car.rigid->SetPosition(position);
        car.rigid->SetRotation(rotation);
    }

    // Whether any usable collider pair of the two cars overlaps with the owner shifted by `shift`,
    // asked of the physics engine directly.
    bool OverlapsShifted(const Vector3& shift) const {
        // Inactive children are listed too and left for Usable to reject, so this check and the
        // prediction agree on which colliders count.
        for (ob::Collider* a : own->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            if (!VehicleReplayPrediction::Usable(a, own->rigid.Get())) {
                continue;
            }
            for (ob::Collider* b : other->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
                if (!VehicleReplayPrediction::Usable(b, other->rigid.Get())) {
                    continue;
                }
                // Both are outputs the query demands; only its yes or no is used here.
                Vector3 direction;
                float distance = 0.0f;
                if (ob::Physics::ComputePenetration(
                        *a, a->GetTransform()->GetPosition() + shift, a->GetTransform()->GetRotation(), *b,
                        b->GetTransform()->GetPosition(), b->GetTransform()->GetRotation(), direction, distance)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The shortest forward move (m) after which the owner touches the other car, by bisection.
    float ForwardGap() const {
        // The search keeps `lo` as a shift taken to be free and `hi` as one that overlaps. With
        // the other car 6 m ahead, a 10 m shift leaves the owner 4 m past its centre and still
        // inside it; a car parked much farther away would fail the check below.
        float lo = 0.0f;
        float hi = 10.0f;
        EXPECT_TRUE(OverlapsShifted(Vector3(0.0f, 0.0f, hi)));
        // Thirty halvings shrink the 10 m range to about 1e-8 m, far finer than the 2 cm margins
        // the tests add or subtract.
        for (int i = 0; i < 30; ++i) {
            const float mid = 0.5f * (lo + hi);
            (OverlapsShifted(Vector3(0.0f, 0.0f, mid)) ? hi : lo) = mid;
        }
        // The upper end is returned because it is the one known to touch.
        return hi;
    }

    // The other car parked `ahead` metres (centre to centre) in front of the owner.
    void ParkAhead(float ahead) { Place(*other, Start() + Vector3(0.0f, 0.0f, ahead), ob::Quat::Identity()); }

    // The fraction starts at -1, a value outside the range of results, so a test that reads 0
    // after a miss knows Predict wrote it.
    struct Result {
        bool hit = false;
        ob::Collider* collider = nullptr;
        float fraction = -1.0f;
    };
    // Only the destination is passed; the path starts at the owner's pose at the time of the call.
    Result PredictTo(const Vector3& destination, const Quaternion& rotation, float seconds = Horizon) {
        Result r;
        r.hit = prediction.Predict(other, destination, rotation, seconds, r.collider, r.fraction);
        return r;
    }
    // With the owner at Start this asks for no movement of its own, so a hit must come from a
    // present overlap or from the other car's motion.
    Result PredictStill() { return PredictTo(Start(), ob::Quat::Identity()); }
};

TEST_F(VehicleReplayPredictionTest, CarsFartherApartThanTheirTravelsAndRadiiAreNeverQueried) {
    // 40 m to the side against 0.3 m of travel leaves the distance larger than both radii and the
    // movement together.
    Place(*other, Start() + Vector3(40.0f, 0.0f, 0.0f), ob::Quat::Identity());
    prediction.Reset(own);
    const Result r = PredictTo(Start() + Vector3(0.0f, 0.0f, 0.3f), ob::Quat::Identity());
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.collider, nullptr);
    // A miss still writes its outputs: no collider and fraction 0. The fraction therefore means
    // something only when the call returned true.
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(prediction.PenetrationQueries(), 0);
    EXPECT_EQ(prediction.LastStepCount(), 0) << "the distance check ends the test before any pose is made";
}

TEST_F(VehicleReplayPredictionTest, ContactAtTheDestinationHitsAtFractionOneAndOverlapNowAtZero) {
    ParkAhead(6.0f);
    const float gap = ForwardGap();
    // This minimum keeps the fraction check below exact. A travel of 0.52 m makes 7 steps of about
    // 7.4 cm, so the pose before the last is still some 5 cm short and only the final one touches.
    // With a very small gap an earlier pose could touch as well.
    ASSERT_GT(gap, 0.5f);
    prediction.Reset(own);

    // Short of the other car by 2 cm: no hit.
    const Result shortOf = PredictTo(Start() + Vector3(0.0f, 0.0f, gap - 0.02f), ob::Quat::Identity());
    EXPECT_FALSE(shortOf.hit);

    // 2 cm into it at the destination: the contact is found at the last pose only.
    const Result into = PredictTo(Start() + Vector3(0.0f, 0.0f, gap + 0.02f), ob::Quat::Identity());
    ASSERT_TRUE(into.hit);
    EXPECT_EQ(into.fraction, 1.0f);
    ASSERT_NE(into.collider, nullptr);
    EXPECT_TRUE(into.collider->GetTransform()->IsChildOf(other->GetTransform())) << "the hit names the other car";

    // Already 5 cm into it, standing still: fraction 0 after a single step.
    Place(*own, Start() + Vector3(0.0f, 0.0f, gap + 0.05f), ob::Quat::Identity());
    // Reset is not repeated after the owner was moved, which shows that the start pose is read
    // afresh by Predict and not kept from the binding.
    Result now;
    now.hit = prediction.Predict(other, Start() + Vector3(0.0f, 0.0f, gap + 0.05f), ob::Quat::Identity(), Horizon,
                                 now.collider, now.fraction);
    ASSERT_TRUE(now.hit);
    EXPECT_EQ(now.fraction, 0.0f);
    EXPECT_EQ(prediction.LastStepCount(), 1) << "a still car against a still replay makes two poses";
}

TEST_F(VehicleReplayPredictionTest, SpinAloneSubdividesThePathUpToSixteenSteps) {
    ParkAhead(6.0f);
    const float gap = ForwardGap();
    // The 5 cm overlap guarantees that the distance check lets the pair through; otherwise the
    // step count would stay 0.
    Place(*own, Start() + Vector3(0.0f, 0.0f, gap + 0.05f), ob::Quat::Identity());
    prediction.Reset(own);
    Result r;
    // 0.5 rad about up with no travel: 0.5 × 4 m / 0.08 m = 25 steps, clamped.
    r.hit = prediction.Predict(other, Start() + Vector3(0.0f, 0.0f, gap + 0.05f), glm::angleAxis(0.5f, ob::Vec3::Up()),
                               Horizon, r.collider, r.fraction);
    EXPECT_TRUE(r.hit);
    // The owner touches from the first pose on, yet the count is 16: it tells how finely the path
    // was divided, not how many poses were tried before the hit.
    EXPECT_EQ(prediction.LastStepCount(), VehicleReplayPrediction::MaxSteps);
}

// A plain test without the car fixture, since StepCount and AngleBetween are static and work on
// numbers alone.
TEST(VehicleReplayPredictionSteps, StepsFollowRelativeTravelAndRotation) {
    struct Case {
        float travel;
        float radians;
        int steps;
    };
    // The path length is divided by 0.08 m, rounded up and held between 1 and 16, with each radian
    // counted as 4 m: 0.1 rad gives 0.4 m, so 5 steps. Infinity gives 1 and not 16, so the test
    // for finite values has to come before the clamp.
    const Case cases[] = {
        {0.0f, 0.0f, 1},     // still against still
        {0.08f, 0.0f, 1},    // one step length
        {0.081f, 0.0f, 2},   // just over
        {0.5f, 0.0f, 7},     // 6.25 steps rounded up
        {0.0f, 0.1f, 5},     // 0.4 m of rotation
        {0.0f, 0.5f, 16},    // 25 before the clamp
        {100.0f, 0.0f, 16},  // far: clamped
        {INFINITY, 0.0f, 1}, // not finite
        {NAN, 0.0f, 1},      // not a number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VehicleReplayPrediction::StepCount(c.travel, c.radians), c.steps) << c.travel << " m, " << c.radians;
    }
    EXPECT_EQ(VehicleReplayPrediction::AngleBetween(ob::Quat::Identity(), ob::Quat::Identity()), 0.0f);
    // The full angle of the rotation is expected, not the half angle of 0.25 rad that a quaternion
    // stores.
    EXPECT_NEAR(VehicleReplayPrediction::AngleBetween(ob::Quat::Identity(), glm::angleAxis(0.5f, ob::Vec3::Up())), 0.5f,
                1e-4f);
    // q and -q are the same rotation.
    EXPECT_EQ(VehicleReplayPrediction::AngleBetween(ob::Quat::Identity(), Quaternion(-1.0f, 0.0f, 0.0f, 0.0f)), 0.0f);
}

TEST_F(VehicleReplayPredictionTest, IgnoredLayersAndIgnoredPairsAreNeverHit) {
    ParkAhead(6.0f);
    const float gap = ForwardGap();
    const Vector3 into = Start() + Vector3(0.0f, 0.0f, gap + 0.1f);
    // The layers are set before Reset and before the other car is first collected, so no cached
    // entry can hold an earlier layer.
    for (ob::Collider* c : own->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
        c->GetGameObject()->SetLayer(FreeLayerA);
    }
    for (ob::Collider* c : other->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
        c->GetGameObject()->SetLayer(FreeLayerB);
    }
    prediction.Reset(own);
    // A hit with the new layers in place proves that the misses below come from the ignore
    // settings and not from the layers themselves.
    ASSERT_TRUE(PredictTo(into, ob::Quat::Identity()).hit);

    ob::Physics::IgnoreLayerCollision(FreeLayerA, FreeLayerB, true);
    // The query counter runs on across calls, so the test compares it with its value just before.
    const int64_t before = prediction.PenetrationQueries();
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity()).hit);
    EXPECT_EQ(prediction.PenetrationQueries(), before) << "ignored pairs are skipped before the exact test";
    // Layer collisions are allowed again so that the second half tests the ignored pairs alone.
    ob::Physics::IgnoreLayerCollision(FreeLayerA, FreeLayerB, false);

    for (ob::Collider* a : own->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
        for (ob::Collider* b : other->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            // Every pair is ignored, usable or not, because a single pair left out could still
            // produce the hit.
            ob::Physics::IgnoreCollision(a, b, true);
        }
    }
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity()).hit);
}

TEST_F(VehicleReplayPredictionTest, ACarWithOnlyTriggersOrConcaveMeshesIsNeverHit) {
    ParkAhead(6.0f);
    const float gap = ForwardGap();
    const Vector3 into = Start() + Vector3(0.0f, 0.0f, gap + 0.1f);
    prediction.Reset(own);
    // This first call also fills the cache with the other car's colliders while they are still
    // usable.
    ASSERT_TRUE(PredictTo(into, ob::Quat::Identity()).hit);

    // Meshes made concave, everything else a trigger.
    for (ob::Collider* c : other->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
        if (auto* mesh = dynamic_cast<ob::MeshCollider*>(c)) {
            mesh->SetConvex(false);
        } else {
            c->SetIsTrigger(true);
        }
    }
    // Marks the car as changed, so the next Predict collects its colliders again instead of
    // working from the list made above.
    other->RefreshReplayVisuals();
    const Result r = PredictTo(into, ob::Quat::Identity());
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.collider, nullptr);
}

TEST_F(VehicleReplayPredictionTest, NoTimeOrNoCollisionsPredictsNothing) {
    ParkAhead(6.0f);
    const Vector3 into = Start() + Vector3(0.0f, 0.0f, ForwardGap() + 0.1f);
    prediction.Reset(own);
    // The destination lies 10 cm inside the other car, so only the time can be the reason for
    // these misses. NaN needs its own case because it compares false with everything, so a test
    // such as `seconds <= 0` would let it pass.
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity(), 0.0f).hit);
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity(), -1.0f).hit);
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity(), NAN).hit);
    EXPECT_EQ(prediction.PenetrationQueries(), 0);
    // Collision detection is looked up at each call: switching it off hides the whole car, and
    // switching it on brings the hit back without Reset or a refresh.
    other->rigid->SetDetectCollisions(false);
    EXPECT_FALSE(PredictTo(into, ob::Quat::Identity()).hit);
    other->rigid->SetDetectCollisions(true);
    EXPECT_TRUE(PredictTo(into, ob::Quat::Identity()).hit);

    Result none;
    // Predict accepts cars and dummies, so the cast says which kind of target is null.
    EXPECT_FALSE(prediction.Predict(static_cast<Tavik_CarControllerV3*>(nullptr), into, ob::Quat::Identity(), Horizon,
                                    none.collider, none.fraction));
    // The owner would overlap itself at every pose, so it has to be refused as a target.
    EXPECT_FALSE(prediction.Predict(own, into, ob::Quat::Identity(), Horizon, none.collider, none.fraction))
        << "the owner itself";
    // Never given to Reset, so it has no owner to move and must report a miss.
    VehicleReplayPrediction unbound;
    EXPECT_FALSE(unbound.Predict(other, into, ob::Quat::Identity(), Horizon, none.collider, none.fraction));
}

TEST_F(VehicleReplayPredictionTest, AReplayedCarIsForeseenWithItsRecordedVelocity) {
    // Parked well out of this step's reach, but its own replay moves it into the owner's path.
    ParkAhead(12.0f);
    prediction.Reset(own);
    EXPECT_FALSE(PredictStill().hit);
    // A depth above zero marks the car as being replayed, and its travel then comes from
    // ReplayVelocity instead of the frozen body.
    other->ReplayDepth = 1;
    // 1000 m/s for 0.015 s is 15 m, which carries the car from 12 m ahead to 3 m behind. The 16
    // steps are about 0.94 m each, so the contact falls on a pose between the two ends.
    other->ReplayVelocity = Vector3(0.0f, 0.0f, -1000.0f);
    const Result r = PredictStill();
    // Only the depth is put back. ReplayVelocity keeps its 1000 m/s, so the miss at the end shows
    // that it is ignored for a live car.
    other->ReplayDepth = 0;
    EXPECT_TRUE(r.hit);
    EXPECT_GT(r.fraction, 0.0f);
    EXPECT_LT(r.fraction, 1.0f);
    // Live again, its frozen body's zero velocity counts.
    EXPECT_FALSE(PredictStill().hit);
}

TEST_F(VehicleReplayPredictionTest, CollidersOfAnotherCarAreCollectedAgainOnlyWhenItsRevisionMoves) {
    // Beside the owner's path, with a long box grown into it after the first collection.
    Place(*other, Start() + Vector3(4.0f, 0.0f, 0.0f), ob::Quat::Identity());
    prediction.Reset(own);
    EXPECT_FALSE(PredictStill().hit);
    // FindTarget gives null for a car not yet collected, so this confirms that the miss above
    // still filled the cache.
    ASSERT_NE(prediction.FindTarget(other), nullptr);
    const size_t collected = prediction.FindTarget(other)->Colliders.size();

    ob::GameObject* beam = ob::GameObject::Create("beam", other->GetTransform());
    // The other car is 4 m to the right and not turned, so -4 m puts this half-metre cube at the
    // owner's own position, where it must overlap once it is known.
    beam->GetTransform()->SetLocalPosition(Vector3(-4.0f, 0.0f, 0.0f));
    beam->AddComponent<ob::BoxCollider>()->SetSize(Vector3(0.5f));
    engine.Tick(Step);
    EXPECT_FALSE(PredictStill().hit) << "the cached list does not know the beam yet";
    EXPECT_EQ(prediction.FindTarget(other)->Colliders.size(), collected);

    other->RefreshReplayVisuals();
    const Result r = PredictStill();
    EXPECT_TRUE(r.hit);
    // The cars' own colliders are too far apart to touch, so the new box is the only possible
    // answer.
    EXPECT_EQ(r.collider, beam->GetComponent<ob::BoxCollider>());
    EXPECT_EQ(prediction.FindTarget(other)->Colliders.size(), collected + 1);
}

TEST_F(VehicleReplayPredictionTest, ACarMadeAfterAnotherWasDestroyedGetsItsOwnColliders) {
    ParkAhead(6.0f);
    prediction.Reset(own);
    // The result does not matter; the call is there to cache the first car's colliders.
    PredictStill();
    ASSERT_NE(prediction.FindTarget(other), nullptr);
    // Destroyed at once, before the next spawn, so the new car may get the same address. A cache
    // keyed by the bare pointer would then hand out colliders that no longer exist.
    ob::DestroyImmediate(other->GetGameObject());
    other = SpawnSedan(Vector3(0.0f, 0.0f, 6.0f)).car;
    ASSERT_NE(other, nullptr);
    Freeze(*other);
    ParkAhead(6.0f);
    EXPECT_EQ(prediction.FindTarget(other), nullptr) << "a new car is a new handle, whatever its address";
    PredictStill();
    const VehicleReplayPrediction::Target* target = prediction.FindTarget(other);
    ASSERT_NE(target, nullptr);
    ASSERT_FALSE(target->Colliders.empty());
    // Each entry must be alive and belong to the new car; a list carried over from the old one
    // would fail one of the two checks.
    for (const ob::Ref<ob::Collider>& collider : target->Colliders) {
        ASSERT_TRUE(collider);
        EXPECT_TRUE(collider->GetTransform()->IsChildOf(other->GetTransform()));
    }
}

TEST_F(VehicleReplayPredictionTest, AWarmPassAllocatesNothing) {
    ParkAhead(6.0f);
    // Stopping 5 cm short with a slight turn keeps the cars close enough for the exact test to
    // run, which is the part whose memory use matters.
    const Vector3 near = Start() + Vector3(0.0f, 0.0f, ForwardGap() - 0.05f);
    prediction.Reset(own);
    Result r;
    // Two predictions of the same target in one pass. The result lives outside the lambda and is
    // not checked.
    auto pass = [&] {
        prediction.BeginPass();
        prediction.Predict(other, near, glm::angleAxis(0.05f, ob::Vec3::Up()), Horizon, r.collider, r.fraction);
        prediction.Predict(other, near, glm::angleAxis(0.05f, ob::Vec3::Up()), Horizon, r.collider, r.fraction);
        prediction.EndPass();
    };
    // The first pass may allocate, since it collects colliders and grows the working lists. Later
    // passes have to manage with what it left.
    pass();
    const int64_t queries = prediction.PenetrationQueries();
    ASSERT_GT(queries, 0) << "the pass reaches the exact test";
    EXPECT_EQ(ob::test::CountAllocations(pass), 0);
    // Without new queries, a count of zero allocations could simply mean that the second pass did
    // no work.
    EXPECT_GT(prediction.PenetrationQueries(), queries);
}

TEST_F(VehicleReplayPredictionTest, StandingDummiesAreHitAndFallenOnesAreNot) {
    using occupants_test::BuildDummy;
    // The -0.6 m cancels the height in Start, so the dummy stands on the ground while the owner's
    // origin is above it.
    occupants_test::Dummy dummy = BuildDummy(Start() + Vector3(0.0f, -0.6f, 4.0f));
    dummy.standing->SetIsKinematic(true);
    prediction.Reset(own);
    Result r;
    // The dummy stands 4 m ahead: driving 6 m forward in this step runs through it.
    ASSERT_TRUE(prediction.Predict(dummy.man, Start() + Vector3(0.0f, 0.0f, 6.0f), ob::Quat::Identity(), Horizon,
                                   r.collider, r.fraction));
    // Either part may be reached first, depending on the car's shape and on where the poses fall.
    EXPECT_TRUE(r.collider == dummy.torso || r.collider == dummy.foot);
    // 6 m are cut into 16 steps of 0.375 m. The start is clear of the dummy and the end is 2 m
    // past it, so the first touching pose lies between them.
    EXPECT_GT(r.fraction, 0.0f);
    EXPECT_LT(r.fraction, 1.0f);
    EXPECT_FALSE(prediction.Predict(dummy.man, Start() + Vector3(0.0f, 0.0f, 1.0f), ob::Quat::Identity(), Horizon,
                                    r.collider, r.fraction))
        << "stopping short of it";

    dummy.man->SetEnabled(false);
    EXPECT_FALSE(prediction.Predict(dummy.man, Start() + Vector3(0.0f, 0.0f, 6.0f), ob::Quat::Identity(), Horizon,
                                    r.collider, r.fraction));
    // Enabled again first, so that the next miss can only come from `temp`.
    dummy.man->SetEnabled(true);
    dummy.man->temp = true;
    EXPECT_FALSE(prediction.Predict(dummy.man, Start() + Vector3(0.0f, 0.0f, 6.0f), ob::Quat::Identity(), Horizon,
                                    r.collider, r.fraction))
        << "a fallen dummy is the ragdoll's business";
}

// ---- the static pieces ----

class PredictionShapesTest : public ::testing::Test {
protected:
    // A bare kinematic body is enough here: the static functions need colliders, a transform and a
    // body, not a car.
    ob::Engine engine;
    ob::GameObject* root = nullptr;
    ob::Rigidbody* body = nullptr;
    void SetUp() override {
        root = ob::GameObject::Create("body");
        body = root->AddComponent<ob::Rigidbody>();
        body->SetIsKinematic(true);
        engine.Tick(0.015);
    }
};

TEST_F(PredictionShapesTest, ShapeBoundsFollowTheColliderKind) {
    ob::GameObject* child = ob::GameObject::Create("child", root->GetTransform());
    child->GetTransform()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    // The negative, uneven scale checks that round shapes use the largest scale by absolute value,
    // here 3.
    child->GetTransform()->SetLocalScale(Vector3(2.0f, 1.0f, -3.0f));
    auto* sphere = child->AddComponent<ob::SphereCollider>();
    sphere->SetRadius(0.5f);
    sphere->SetCenter(Vector3(0.0f, 1.0f, 0.0f));
    ob::Bounds b = VehicleReplayPrediction::ShapeBounds(*sphere, *child->GetTransform());
    // The centre is scaled and then moved: (0, 1, 0) keeps its height at scale 1 and lands at (1,
    // 3, 3).
    EXPECT_NEAR(glm::distance(b.center, Vector3(1.0f, 3.0f, 3.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(b.extents, Vector3(1.5f)), 0.0f, 1e-5f) << "radius × the largest |scale|";

    auto* capsule = child->AddComponent<ob::CapsuleCollider>();
    capsule->SetRadius(0.25f);
    capsule->SetHeight(0.2f); // shorter than its caps: the caps count
    b = VehicleReplayPrediction::ShapeBounds(*capsule, *child->GetTransform());
    // The two caps measure 0.5 m together, more than the height of 0.2 m, so the half extent is
    // 0.5 × 3 × 0.5 = 0.75 m. It is the same on all axes, whichever way the capsule points.
    EXPECT_NEAR(glm::distance(b.extents, Vector3(0.5f * 3.0f * 0.5f)), 0.0f, 1e-5f);

    // A 2 × 1 × 4 box turned 90° about up: its x and z swap.
    ob::GameObject* turned = ob::GameObject::Create("turned", root->GetTransform());
    turned->GetTransform()->SetLocalRotation(glm::angleAxis(ob::Mathf::Pi / 2.0f, ob::Vec3::Up()));
    auto* box = turned->AddComponent<ob::BoxCollider>();
    box->SetSize(Vector3(2.0f, 1.0f, 4.0f));
    box->SetCenter(Vector3(1.0f, 0.0f, 0.0f));
    b = VehicleReplayPrediction::ShapeBounds(*box, *turned->GetTransform());
    // The turn carries the local centre (1, 0, 0) to (0, 0, -1), and the half sizes (1, 0.5, 2)
    // become (2, 0.5, 1).
    EXPECT_NEAR(glm::distance(b.center, Vector3(0.0f, 0.0f, -1.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(b.extents, Vector3(2.0f, 0.5f, 1.0f)), 0.0f, 1e-5f);

    auto mesh = std::make_shared<ob::CollisionMesh>();
    // The hull's object is neither moved, turned nor scaled, so its bounds are simply the smallest
    // and largest coordinate of these four points.
    mesh->positions = {Vector3(-1.0f, 0.0f, 0.0f), Vector3(3.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 2.0f),
                       Vector3(0.0f, -1.0f, 1.0f)};
    mesh->indices = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    ob::GameObject* hull = ob::GameObject::Create("hull", root->GetTransform());
    auto* meshCollider = hull->AddComponent<ob::MeshCollider>();
    meshCollider->SetConvex(true);
    meshCollider->SetMesh(mesh);
    b = VehicleReplayPrediction::ShapeBounds(*meshCollider, *hull->GetTransform());
    EXPECT_NEAR(glm::distance(b.Min(), Vector3(-1.0f, -1.0f, 0.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(b.Max(), Vector3(3.0f, 1.0f, 2.0f)), 0.0f, 1e-5f);
}

TEST_F(PredictionShapesTest, OnlySolidConvexCollidersOfTheBodyAreUsable) {
    // Each collider gets an object of its own, so hiding or changing one leaves the others as they
    // are.
    auto add = [&](const char* name, ob::Transform* parent) { return ob::GameObject::Create(name, parent); };
    auto* box = add("box", root->GetTransform())->AddComponent<ob::BoxCollider>();
    auto* sphere = add("sphere", root->GetTransform())->AddComponent<ob::SphereCollider>();
    auto* capsule = add("capsule", root->GetTransform())->AddComponent<ob::CapsuleCollider>();
    auto* trigger = add("trigger", root->GetTransform())->AddComponent<ob::BoxCollider>();
    trigger->SetIsTrigger(true);
    auto* disabled = add("disabled", root->GetTransform())->AddComponent<ob::BoxCollider>();
    disabled->SetEnabled(false);
    ob::GameObject* hidden = add("hidden", root->GetTransform());
    auto* inactive = hidden->AddComponent<ob::BoxCollider>();
    // The collider itself stays enabled; only its object is inactive, and that alone must rule it
    // out.
    hidden->SetActive(false);
    auto mesh = std::make_shared<ob::CollisionMesh>();
    mesh->positions = {Vector3(0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
    mesh->indices = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    auto* convex = add("convex", root->GetTransform())->AddComponent<ob::MeshCollider>();
    convex->SetConvex(true);
    convex->SetMesh(mesh);
    auto* concave = add("concave", nullptr)->AddComponent<ob::MeshCollider>();
    concave->SetMesh(mesh);
    // Convex but without a mesh, so there is no shape to test.
    auto* empty = add("empty", root->GetTransform())->AddComponent<ob::MeshCollider>();
    empty->SetConvex(true);
    ob::GameObject* elsewhere = add("elsewhere", nullptr);
    // With a body of its own, this box is solid and convex but belongs to something else, so it
    // must not count for `body`.
    elsewhere->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
    auto* foreign = elsewhere->AddComponent<ob::BoxCollider>();
    engine.Tick(0.015);

    struct Case {
        const ob::Collider* collider;
        bool usable;
    };
    const Case cases[] = {{box, true},      {sphere, true},    {capsule, true},   {convex, true},
                          {trigger, false}, {disabled, false}, {inactive, false}, {concave, false},
                          {empty, false},   {foreign, false},  {nullptr, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(VehicleReplayPrediction::Usable(c.collider, body), c.usable)
            << (c.collider != nullptr ? c.collider->GetGameObject()->GetName() : std::string("none"));
    }
    // A collider is judged against a body, so even a good one is refused when there is none.
    EXPECT_FALSE(VehicleReplayPrediction::Usable(box, nullptr));
}

TEST_F(PredictionShapesTest, SweptBoxesCoverTravelAndRotation) {
    auto* box = root->AddComponent<ob::BoxCollider>();
    box->SetSize(Vector3(2.0f));
    ob::GameObject* side = ob::GameObject::Create("side", root->GetTransform());
    side->GetTransform()->SetLocalPosition(Vector3(3.0f, 0.0f, 0.0f));
    // A turn leaves a sphere's bounds unchanged; it is there for the relative rotation checked
    // further down.
    side->GetTransform()->SetLocalRotation(glm::angleAxis(0.3f, ob::Vec3::Up()));
    side->SetLayer(7);
    auto* small = side->AddComponent<ob::SphereCollider>();
    small->SetRadius(0.5f);
    engine.Tick(0.015);
    const std::vector<ob::Ref<ob::Collider>> colliders = {box, small};
    std::vector<VehicleReplayPrediction::Shape> shapes;

    // No rotation: each box moved by half the travel and grown by its absolute half.
    const Vector3 travel(2.0f, 0.0f, -4.0f);
    // Half the travel is (1, 0, -2). The box spanning -1 to 1 gets its centre at (1, 0, -2) and
    // half sizes (2, 1, 3), so it reaches from (-1, -1, -5) to (3, 1, 1). The sphere's right edge
    // at 3.5 grows by 2 to give the 5.5 of the whole.
    ob::Bounds all = VehicleReplayPrediction::PrepareBounds(colliders, body, Vector3(0.0f), travel, 0.0f, shapes);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_NEAR(glm::distance(shapes[0].Minimum, Vector3(-1.0f, -1.0f, -5.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(shapes[0].Maximum, Vector3(3.0f, 1.0f, 1.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(all.Min(), Vector3(-1.0f, -1.0f, -5.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(all.Max(), Vector3(5.5f, 1.0f, 1.0f)), 0.0f, 1e-5f);

    // Rotation pads each box by its reach × the angle; the whole by the largest of those.
    const float angle = 0.2f;
    all = VehicleReplayPrediction::PrepareBounds(colliders, body, Vector3(0.0f), Vector3(0.0f), angle, shapes);
    const float boxPad = std::sqrt(3.0f) * angle;
    // Reach is the distance from the body to the centre of the bounds plus their half diagonal: 3
    // + 0.87 m for the sphere, which at 0.2 rad pads it by about 0.77 m.
    const float spherePad = (3.0f + std::sqrt(3.0f) * 0.5f) * angle;
    EXPECT_NEAR(shapes[0].Maximum.x, 1.0f + boxPad, 1e-5f);
    EXPECT_NEAR(shapes[1].Maximum.x, 3.5f + spherePad, 1e-5f);
    // The box is the taller shape but has the smaller pad, about 0.35 m. The whole still rises by
    // the sphere's 0.77 m, since one largest pad is applied to the union of all shapes.
    EXPECT_NEAR(all.Max().y, 1.0f + spherePad, 1e-5f);

    // Poses relative to a body turned and moved.
    const Quaternion turn = glm::angleAxis(0.3f, ob::Vec3::Up());
    VehicleReplayPrediction::PrepareShapes(shapes, Vector3(0.0f), turn);
    // Offsets are stored in the body's frame, so the sphere's 3 m to the side is turned back by
    // the body's rotation.
    EXPECT_NEAR(glm::distance(shapes[1].Offset, glm::inverse(turn) * Vector3(3.0f, 0.0f, 0.0f)), 0.0f, 1e-5f);
    // The body is given the same 0.3 rad as the sphere's object, so nothing is left between them.
    EXPECT_NEAR(VehicleReplayPrediction::AngleBetween(shapes[1].Rotation, ob::Quat::Identity()), 0.0f, 1e-3f);
    EXPECT_EQ(shapes[1].Layer, 7);

    // Nothing usable: an empty box at the origin and the margin alone as radius.
    box->SetIsTrigger(true);
    small->SetEnabled(false);
    all = VehicleReplayPrediction::PrepareBounds(colliders, body, Vector3(5.0f), travel, angle, shapes);
    // The shapes of the earlier call are gone: the list is cleared before it is filled, so callers
    // can reuse it.
    EXPECT_TRUE(shapes.empty());
    EXPECT_EQ(all.center, Vector3(0.0f));
    EXPECT_EQ(all.extents, Vector3(0.0f));
    EXPECT_EQ(VehicleReplayPrediction::Radius(colliders, body), VehicleReplayPrediction::RadiusMargin);
}

TEST_F(PredictionShapesTest, RadiusIsTheFarthestReachPlusTheMargin) {
    auto* box = root->AddComponent<ob::BoxCollider>();
    box->SetSize(Vector3(2.0f, 2.0f, 2.0f));
    box->SetCenter(Vector3(0.0f, 0.0f, 1.0f));
    engine.Tick(0.015);
    const std::vector<ob::Ref<ob::Collider>> colliders = {box};
    // Centre distance 1 plus half diagonal √3 plus margin 2 is about 4.73 m. The sum is a bound,
    // not an exact reach: the farthest corner is √6 ≈ 2.45 m away, against 2.73 m counted before
    // the margin. Erring on the large side keeps the distance check from dropping a pair that
    // could touch.
    EXPECT_NEAR(VehicleReplayPrediction::Radius(colliders, body), std::sqrt(3.0f) + 1.0f + 2.0f, 1e-5f);
}

} // namespace
