/*
 * Checks what a mannequin track keeps of the samples it is given: when a pose is stored anew or
 * only held longer, in which space, what memory is booked, and which mannequins a recording takes.
 * Most tests add a dummy, change it, sample it through Capture or Record, and read the track's
 * rootPose, bonePoses and states. The root is stored relative to its parent and the bodies
 * relative to the root, so moving a whole dummy adds poses to the root alone. The last test feeds
 * a PoseTrack by hand to check the blending. Each test releases its recording at the end.
 */
#include "MannequinReplayFixture.h"

#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/render/SkinnedMeshRenderer.h"

#include <cmath>

namespace mannequin_test {
namespace {

using Pose = Tavik_ReplayMannequin::Pose;

class ReplayMannequinTrackTest : public MannequinReplayFixture {
protected:
    // Every stored root and body pose, with the track's own count of them.
    static size_t StoredPoses(const Tavik_ReplayMannequinTrack& track) {
        size_t stored = track.rootPose.frames.size();
        for (const auto& bone : track.bonePoses) {
            stored += bone.frames.size();
        }
        return stored;
    }
    // One infinite or NaN component is enough to fail; velocities are not looked at.
    static bool Finite(const Pose& pose) {
        return ob::Vec3::IsFinite(pose.Position) && ob::Quat::IsFinite(pose.Rotation);
    }
};

// Sixty steps of an unmoving dummy must collapse to one pose in each list, whose HoldUntil is
// pushed on to the latest sample in place of storing more.
TEST_F(ReplayMannequinTrackTest, AStillDummyStoresOnePosePerBodyHeldToTheLastSample) {
    ob::GameObject* dummy = PlaceHeldDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f));
    ASSERT_NE(dummy, nullptr);
    Frames(2);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(dummy, true);
    Record(*data, 60);
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr) << "the store made playback's track";
    ASSERT_GT(track->bodies.size(), 2u) << "standing body and ragdoll";
    EXPECT_EQ(track->states.size(), 1u);
    EXPECT_TRUE(track->states[0].Active && track->states[0].Standing);
    const float last = data->Duration();
    ASSERT_EQ(track->rootPose.frames.size(), 1u);
    EXPECT_FLOAT_EQ(track->rootPose.frames[0].HoldUntil, last);
    for (size_t i = 0; i < track->bonePoses.size(); ++i) {
        SCOPED_TRACE(track->bodies[i]->GetGameObject()->GetName());
        ASSERT_EQ(track->bonePoses[i].frames.size(), 1u);
        EXPECT_FLOAT_EQ(track->bonePoses[i].frames[0].HoldUntil, last);
    }
    // The track's counter includes the root's pose: with one pose a list, it is the number of body
    // lists plus one.
    EXPECT_EQ(static_cast<size_t>(track->BonePoses), StoredPoses(*track));
    // Stays at 1 after sixty steps, so it does not count calls to Capture; samples that only
    // lengthen a hold leave it alone.
    EXPECT_EQ(track->Samples, 1);
    data->Release();
}

// 0.4 mm a sample: the first two samples only hold the stored pose (0.4 and 0.8 mm off it), the
// third is 1.2 mm off it and stored, though each sample moved less than 1 mm from the one before.
TEST_F(ReplayMannequinTrackTest, ADriftIsMeasuredAgainstTheStoredPoseNotTheLastSample) {
    // Placed at the origin because floats are finest near zero; far out, rounding would eat into
    // steps of 0.4 mm.
    ob::GameObject* dummy = PlaceHeldDummy(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(dummy, nullptr);
    Frames(2);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(dummy, true);
    const Vector3 start = dummy->GetTransform()->GetPosition();
    constexpr float Drift = 0.0004f;
    // The pose stored at the third sample becomes the new reference: samples four and five are 0.4
    // and 0.8 mm off it and only hold it, and the sixth, 1.2 mm off, is stored at 0.6 s.
    for (int i = 1; i <= 6; ++i) {
        dummy->GetTransform()->SetPosition(start + Vector3(Drift * static_cast<float>(i), 0.0f, 0.0f));
        data->Capture(0.1f * static_cast<float>(i));
    }
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr);
    const auto& frames = track->rootPose.frames;
    ASSERT_EQ(frames.size(), 3u) << "stored at 0, at the third sample and at the sixth";
    // The hold ends at the second sample, the last one that still matched, and not at 0.3 s where
    // the next pose begins.
    EXPECT_FLOAT_EQ(frames[0].HoldUntil, 0.2f);
    EXPECT_FLOAT_EQ(frames[1].Time, 0.3f);
    EXPECT_NEAR(frames[1].Position.x - frames[0].Position.x, 3.0f * Drift, 1e-5f);
    EXPECT_FLOAT_EQ(frames[2].Time, 0.6f);
    // The bodies ride rigidly with the root: their root-space poses never change.
    for (const auto& bone : track->bonePoses) {
        EXPECT_EQ(bone.frames.size(), 1u);
    }
    data->Release();
}

// A sample that goes back in time must be dropped whole: no pose, no state, no shortened hold and
// no booked bytes. The track's own Capture is called so that the test can choose the times.
TEST_F(ReplayMannequinTrackTest, ASampleEarlierThanTheLastStateTakesNothing) {
    ob::GameObject* dummy = PlaceHeldDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f));
    ASSERT_NE(dummy, nullptr);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(dummy, true);
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr);
    track->Capture(*data, 1.0f);
    const size_t poses = StoredPoses(*track);
    const int64_t bytes = data->MemoryBytes();
    // Both the 1 m move and the flipped flag would be stored if the time were later, so unchanged
    // counts show that the time alone turned them away.
    dummy->GetTransform()->SetPosition(dummy->GetTransform()->GetPosition() + Vector3(1.0f, 0.0f, 0.0f));
    dummy->GetComponent<ManController>()->temp = true;
    track->Capture(*data, 0.5f);
    EXPECT_EQ(StoredPoses(*track), poses);
    EXPECT_EQ(track->states.size(), 1u);
    // The hold keeps the 1 s it had reached and is not pulled back to 0.5 s.
    EXPECT_FLOAT_EQ(track->rootPose.frames.back().HoldUntil, 1.0f);
    EXPECT_EQ(data->MemoryBytes(), bytes);
    data->Release();
}

// 192 bytes and 64 a body when made, then 8 a state slot and 64 a pose slot as the lists grow.
TEST_F(ReplayMannequinTrackTest, ATrackBooksItsBodiesAndEverySlotItsListsGrow) {
    ob::GameObject* dummy = PlaceHeldDummy(Vector3(0.0f));
    ASSERT_NE(dummy, nullptr);
    auto data = Tavik_ReplayData::Create();
    // An empty recording may already have bytes booked, so the track's share is measured as the
    // difference from this.
    const int64_t empty = data->MemoryBytes();
    data->AddMannequin(dummy, true);
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr);
    // Reads the capacities anew at each call, so it serves before and after the lists grow.
    // Capacity counts, not size, as reserved slots take memory too. For example, three bodies, one
    // state slot and one slot in each of the four pose lists give 192 + 192 + 8 + 256 = 648 bytes.
    auto expected = [&] {
        int64_t bytes = 192 + 64 * static_cast<int64_t>(track->bodies.size()) +
                        8 * static_cast<int64_t>(track->states.capacity()) +
                        64 * static_cast<int64_t>(track->rootPose.frames.capacity());
        for (const auto& bone : track->bonePoses) {
            bytes += 64 * static_cast<int64_t>(bone.frames.capacity());
        }
        return bytes;
    };
    EXPECT_EQ(data->MemoryBytes() - empty, expected());
    EXPECT_EQ(track->Storage.ManagedBytes, expected()) << "all of it to the track's own storage";
    // Moving and falling and getting up again: many poses and states.
    ManController& man = *dummy->GetComponent<ManController>();
    for (int i = 1; i <= 40; ++i) {
        dummy->GetTransform()->SetPosition(Vector3(0.01f * static_cast<float>(i), 0.0f, 0.0f));
        // The flag flips at every fifth sample, from 5 to 40, which makes eight changes of state,
        // while each 10 mm step is far enough to store a new root pose.
        man.temp = (i / 5) % 2 == 1;
        data->Capture(0.05f * static_cast<float>(i));
    }
    EXPECT_GT(track->states.size(), 5u);
    EXPECT_EQ(data->MemoryBytes() - empty, expected());
    data->Release();
}

// On a carrier the root is stored in the carrier's space: riding along moves nothing; the replay
// puts it back on the carrier wherever that is. A carrier flattened to a zero scale gives no infinity.
TEST_F(ReplayMannequinTrackTest, ARootIsStoredInItsParentsSpaceAndAFlatParentStaysFinite) {
    ob::GameObject* carrier = ob::GameObject::Create("Carrier");
    carrier->GetTransform()->SetPosition(Vector3(0.0f, 5.0f, 0.0f));
    ob::GameObject* dummy = PlaceHeldDummy(Vector3(0.5f, 0.0f, 0.0f), carrier->GetTransform());
    ASSERT_NE(dummy, nullptr);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(dummy, true);
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr);
    for (int i = 1; i <= 10; ++i) {
        // Over ten samples the carrier travels 10 m and turns to 90 degrees, but the dummy's place
        // on it stays (0.5, 0, 0). A root stored in world space would gain a pose at each sample.
        carrier->GetTransform()->SetPositionAndRotation(Vector3(static_cast<float>(i), 5.0f, 0.0f),
                                                        ob::Quat::Euler(0.0f, 9.0f * static_cast<float>(i), 0.0f));
        data->Capture(0.1f * static_cast<float>(i));
    }
    EXPECT_EQ(track->rootPose.frames.size(), 1u);
    EXPECT_NEAR(ob::Vec3::Distance(track->rootPose.frames[0].Position, Vector3(0.5f, 0.0f, 0.0f)), 0.0f, 1e-4f);

    // A zero scale on y leaves the carrier's transform without an inverse, so bringing the root
    // into its space could divide by zero. The sample at 2 s comes after the last one at 1 s, so
    // it isn't dropped as older.
    carrier->GetTransform()->SetLocalScale(Vector3(1.0f, 0.0f, 1.0f));
    data->Capture(2.0f);
    for (const Pose& pose : track->rootPose.frames) {
        EXPECT_TRUE(Finite(pose));
    }
    for (const auto& bone : track->bonePoses) {
        for (const Pose& pose : bone.frames) {
            EXPECT_TRUE(Finite(pose));
        }
    }
    data->Release();
}

// A recording starting its mannequin capture takes the standing dummies, then a free ragdoll by the
// lowest object holding all its bones (never twice, never a one-body skin); dummies spawned while it
// captures join it, and none after it is sealed.
TEST_F(ReplayMannequinTrackTest, CaptureStartTakesDummiesAndFreeRagdollsAndSpawnedOnesJoinUntilSealed) {
    ob::GameObject* dummy = PlaceHeldDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f));
    ASSERT_NE(dummy, nullptr);
    ob::GameObject* ragdoll = ob::GameObject::Create("Ragdoll");
    ragdoll->GetTransform()->SetPosition(world.asphaltStart + Vector3(-3.0f, 1.0f, 5.0f));
    ob::GameObject* bones = ob::GameObject::Create("Bones", ragdoll->GetTransform());
    // The skin hangs beside Bones, not under it, so the object expected as the source is the
    // ragdoll, which holds the bones and their skin, and not Bones.
    auto* skin = ob::GameObject::Create("Skin", ragdoll->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
    for (const char* name : {"Upper", "Lower"}) {
        ob::GameObject* bone = ob::GameObject::Create(name, bones->GetTransform());
        bone->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
        bone->AddComponent<ob::BoxCollider>();
        skin->bones.emplace_back(bone->GetTransform());
    }
    // A skin with a single bone on a single body is a plain prop and must not be taken; the count
    // of two below would become three.
    ob::GameObject* prop = ob::GameObject::Create("Prop");
    prop->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
    auto* propSkin = ob::GameObject::Create("Skin", prop->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
    propSkin->bones.emplace_back(prop->GetTransform());
    Frames(1);

    auto data = Tavik_ReplayData::Create();
    Tavik_ReplayMannequinTrack::StartCapture(*data);
    // The order matters to the checks by index: the standing dummy comes first, the free ragdoll
    // after it.
    ASSERT_EQ(data->Mannequins.size(), 2u);
    EXPECT_EQ(data->Mannequins[0]->Source.Get(), dummy);
    EXPECT_EQ(data->Mannequins[1]->Source.Get(), ragdoll) << "the lowest object holding both bones";
    EXPECT_TRUE(Tavik_ReplayMannequin::IsCapturing(*data));

    Record(*data, 20);
    // No AddMannequin call here: placing the dummy while the recording captures is enough to give
    // it a track.
    ob::GameObject* late = PlaceHeldDummy(world.asphaltStart + Vector3(5.0f, 0.0f, 5.0f));
    ASSERT_EQ(data->Mannequins.size(), 3u) << "a dummy enabled during the capture joins it";
    const auto lateTrack = TrackOf(*data, late);
    ASSERT_NE(lateTrack, nullptr);
    EXPECT_NEAR(lateTrack->states.front().Time, data->Duration(), 0.02f) << "its first sample is when it came";

    data->Seal();
    // The recording is sealed but not yet released, so it is the seal that keeps this dummy out.
    PlaceHeldDummy(world.asphaltStart + Vector3(8.0f, 0.0f, 5.0f));
    EXPECT_EQ(data->Mannequins.size(), 3u);
    data->Release();
}

// Between two stored poses the track holds the earlier one until its last sighting, then blends.
TEST_F(ReplayMannequinTrackTest, ASampleHoldsAPoseToItsLastSightingAndThenBlends) {
    auto data = Tavik_ReplayData::Create();
    Tavik_ReplayMannequin::PoseTrack track;
    // A track with no poses answers with a zero position and the identity rotation.
    const Pose empty = track.Sample(1.0f);
    EXPECT_EQ(empty.Position, Vector3(0.0f));
    EXPECT_EQ(empty.Rotation, ob::Quat::Identity());
    auto at = [](float time, float x, float yawDegrees) {
        Pose pose;
        pose.Time = time;
        pose.Position = Vector3(x, 0.0f, 0.0f);
        pose.Rotation = ob::Quat::Euler(0.0f, yawDegrees, 0.0f);
        // The velocity repeats x, so one expected number per case checks the blend of both
        // position and velocity.
        pose.Velocity = Vector3(x, 0.0f, 0.0f);
        return pose;
    };
    track.Capture(at(1.0f, 0.0f, 0.0f), *data);
    track.Capture(at(2.0f, 0.0f, 0.0f), *data); // the same pose, seen again: a hold to 2 s
    track.Capture(at(4.0f, 2.0f, 90.0f), *data);
    track.Capture(at(3.0f, 9.0f, 0.0f), *data); // older than the last stored: ignored
    ASSERT_EQ(track.frames.size(), 2u);
    struct Case {
        float time;
        float x;
        float yaw;
    };
    // The blend starts where the hold ends: at 3 s it is (3 - 2) / (4 - 2) = 0.5, giving x = 1 and
    // 45 degrees. Counted from the pose's own time, 1 s, it would be two thirds. Times before the
    // first pose or after the last, 0.5 s and 9 s, give that end pose unchanged.
    for (const Case& c : {Case{0.5f, 0.0f, 0.0f}, Case{1.5f, 0.0f, 0.0f}, Case{2.0f, 0.0f, 0.0f},
                          Case{3.0f, 1.0f, 45.0f}, Case{4.0f, 2.0f, 90.0f}, Case{9.0f, 2.0f, 90.0f}}) {
        SCOPED_TRACE(c.time);
        const Pose pose = track.Sample(c.time);
        EXPECT_NEAR(pose.Position.x, c.x, 1e-5f);
        EXPECT_NEAR(pose.Velocity.x, c.x, 1e-5f);
        // Rotations are compared by the angle between them, since a quaternion and its negative
        // stand for the same rotation.
        EXPECT_NEAR(Tavik_ReplayMannequin::PoseTrack::AngleDegrees(pose.Rotation, ob::Quat::Euler(0.0f, c.yaw, 0.0f)),
                    0.0f, 0.05f);
    }
    data->Release();
}

} // namespace
} // namespace mannequin_test
