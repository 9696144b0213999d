#include "ReplayRigFixture.h"

#include "platform/physics/Rigidbody.h"

#include <cmath>

namespace {

using namespace replay_rig_test;
using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;
using Pose = Tavik_ReplayRig::Pose;

float AngleBetween(const ob::Quaternion& a, const ob::Quaternion& b) { return ob::Quat::Angle(a, b); }

bool Finite(const ob::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class ReplayRigTest : public ReplayRigFixture {};

// A figure riding still in a driving car stores one pose per bone however long the recording runs,
// its root relative to the car, and every bone keeps one logical sample per car sample.
TEST_F(ReplayRigTest, BoneThatNeverMovesStoresOnePose) {
    RecordedCar rig = SpawnSedan();
    const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
    Recording recording = Start({rig});
    rig.car->externalController = true;
    rig.car->throttleInput = 1.0f;
    Run(2.0);
    const Data::Vehicle& track = *recording.data->Vehicles[0];
    ASSERT_GT(rig.car->speed, 10.0f) << "the car drove";
    int32_t node = -1;
    const Tavik_ReplayRig* bones = RigOf(track, figure.head, node);
    ASSERT_NE(bones, nullptr);
    ASSERT_TRUE(bones->VehicleSpace());
    EXPECT_EQ(bones->Root.Get(), figure.renderer->GetTransform());
    ASSERT_EQ(bones->NodeCount(), 4) << "the renderer's object and its three bones";
    for (const Tavik_ReplayRig::Node& each : bones->Nodes) {
        EXPECT_EQ(each.Frames.Count(), track.Frames.Count());
        EXPECT_EQ(each.Frames.StoredCount(), 1) << each.Source->GetGameObject()->GetName();
    }
    const Pose root = bones->Nodes[0].Frames.Item(0);
    EXPECT_EQ(bones->Nodes[0].Parent, -1);
    EXPECT_LT(glm::distance(root.Position, ob::Vector3(0.4f, 0.2f, -0.7f)), 1e-6f) << "stored relative to the car";
}

// Poses are read every 0.05 s over 0.015 s physics samples; a bone that starts turning steadily after
// a still spell is shown turning smoothly between the reads (not in steps, and not creeping from the
// recording's start), by the pose list and by the replay's proxy bone alike.
TEST_F(ReplayRigTest, SteadilyTurningBoneTurnsSmoothlyBetweenCaptures) {
    RecordedCar rig = SpawnSedan();
    const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
    auto* turn = ob::GameObject::Create("turn")->AddComponent<SteadyTurn>();
    turn->bone = figure.head;
    Recording recording = Start({rig});
    const double origin = recording.data->CaptureOrigin();
    turn->startTime = ob::Time::GameTime() + 0.4;
    Run(1.4);
    recording.sampler->data = nullptr;
    const Data::Vehicle& track = *recording.data->Vehicles[0];
    int32_t node = -1;
    const Tavik_ReplayRig* bones = RigOf(track, figure.head, node);
    ASSERT_NE(bones, nullptr);
    const Tavik_ReplayRig::PoseFrames& frames = bones->Nodes[static_cast<size_t>(node)].Frames;
    ASSERT_EQ(frames.Count(), track.Frames.Count());
    const float turning =
        track.Frames.Item(track.Frames.Count() - 1).Time - static_cast<float>(turn->startTime - origin);
    EXPECT_LE(frames.StoredCount(), static_cast<int32_t>(turning / Tavik_ReplayRig::CaptureInterval) + 4)
        << "read at most every 0.05 s";
    EXPECT_GT(frames.StoredCount(), static_cast<int32_t>(turning / Tavik_ReplayRig::CaptureInterval) / 2);

    auto player = std::make_unique<Player>(recording.data->Vehicles[0], rig.recorder, false);
    int32_t rigIndex = -1;
    for (size_t i = 0; i < track.Rigs.size(); ++i) {
        if (track.Rigs[i].get() == bones) {
            rigIndex = static_cast<int32_t>(i);
        }
    }
    ASSERT_GE(rigIndex, 0);
    const ob::Transform* shownHead =
        player->RigPlayers()[static_cast<size_t>(rigIndex)]->Bones[static_cast<size_t>(node)].Get();
    ASSERT_NE(shownHead, nullptr);
    EXPECT_EQ(shownHead->GetGameObject()->GetName(), "Recorded bone");
    const double turnStart = turn->startTime - origin;
    float worst = 0.0f;
    int compared = 0;
    for (int32_t i = 0; i + 1 < track.Frames.Count(); ++i) {
        for (float blend : {0.0f, 0.5f}) {
            const float time =
                ob::Mathf::LerpUnclamped(track.Frames.Item(i).Time, track.Frames.Item(i + 1).Time, blend);
            // Around the turn's start the truth bends inside one read interval: no straight line fits.
            if (time > turnStart - Tavik_ReplayRig::CaptureInterval && time < turnStart + 0.1) {
                continue;
            }
            const ob::Quaternion truth = ob::Quat::Euler(turn->AngleAt(origin + time), 0.0f, 0.0f);
            worst = std::max(worst, AngleBetween(frames.Sample(static_cast<float>(i) + blend).Rotation, truth));
            player->Apply(time, false);
            worst = std::max(worst, AngleBetween(shownHead->GetLocalRotation(), truth));
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_LT(worst, 0.05f) << "degrees off the steady turn";
}

// A skinned renderer that joins the car halfway has zero poses for the samples before it, and its
// real poses from its first sample on.
TEST_F(ReplayRigTest, RendererAddedHalfwayIsPaddedWithZeroPoses) {
    RecordedCar rig = SpawnSedan();
    Recording recording = Start({rig});
    Run(0.3);
    const Data::Vehicle& track = *recording.data->Vehicles[0];
    const int32_t before = track.Frames.Count();
    const Figure late = AddFigure(*rig.car->GetTransform(), "Late", ob::Vector3(0.0f, 0.5f, 0.0f));
    rig.car->RefreshReplayVisuals();
    Run(0.3);
    int32_t node = -1;
    const Tavik_ReplayRig* bones = RigOf(track, late.spine, node);
    ASSERT_NE(bones, nullptr);
    const Tavik_ReplayRig::PoseFrames& frames = bones->Nodes[static_cast<size_t>(node)].Frames;
    ASSERT_EQ(frames.Count(), track.Frames.Count());
    for (int32_t i = 0; i < before; ++i) {
        ASSERT_EQ(frames.Item(i), Pose{}) << "sample " << i;
    }
    EXPECT_EQ(frames.Item(before).Position, ob::Vector3(0.0f, 0.3f, 0.0f));
    EXPECT_EQ(frames.Item(before).Scale, ob::Vector3(1.0f));
    EXPECT_EQ(frames.Item(track.Frames.Count() - 1), frames.Item(before));
}

// A bone destroyed during the recording keeps the pose it had for the remaining samples; the replay
// shows it there and the hand-back skips it.
TEST_F(ReplayRigTest, DestroyedBoneKeepsItsLastPose) {
    RecordedCar rig = SpawnSedan();
    const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
    auto* turn = ob::GameObject::Create("turn")->AddComponent<SteadyTurn>();
    turn->bone = figure.head;
    Recording recording = Start({rig});
    Run(0.5);
    const ob::Quaternion lastShown = figure.head->GetLocalRotation();
    const Data::Vehicle& track = *recording.data->Vehicles[0];
    int32_t node = -1;
    const Tavik_ReplayRig* bones = RigOf(track, figure.head, node);
    ASSERT_NE(bones, nullptr);
    const Tavik_ReplayRig::Node& head = bones->Nodes[static_cast<size_t>(node)];
    // The last read before the destruction may lie a hold or two back.
    const ob::Quaternion lastRead = head.Frames.Last().Rotation;
    EXPECT_LT(AngleBetween(lastRead, lastShown), 90.0f * 0.05f + 0.1f);
    const int32_t storedBefore = head.Frames.StoredCount();
    ob::DestroyImmediate(figure.head->GetGameObject());
    Run(0.5);
    recording.sampler->data = nullptr;
    EXPECT_EQ(head.Source.Get(), nullptr);
    EXPECT_EQ(head.Frames.Count(), track.Frames.Count());
    EXPECT_EQ(head.Frames.StoredCount(), storedBefore);
    EXPECT_EQ(head.Frames.Last().Rotation, lastRead);

    auto player = std::make_unique<Player>(recording.data->Vehicles[0], rig.recorder, false);
    const float end = recording.data->Duration();
    player->Apply(end, false);
    int32_t rigIndex = 0;
    while (track.Rigs[static_cast<size_t>(rigIndex)].get() != bones) {
        ++rigIndex;
    }
    const ob::Transform* shown =
        player->RigPlayers()[static_cast<size_t>(rigIndex)]->Bones[static_cast<size_t>(node)].Get();
    EXPECT_LT(AngleBetween(shown->GetLocalRotation(), lastRead), 1e-3f);
    player->Dispose(true);
    player->CommitToLive(end);
    EXPECT_FALSE(player->HandoffRootRetained());
}

// The hand-back gives a bone body the recorded kinematic flag, and the recorded velocities only
// when it is dynamic: a kinematic body keeps whatever velocity it had.
TEST_F(ReplayRigTest, CommittingKinematicBoneBodyLeavesItsVelocity) {
    struct Case {
        bool kinematic;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.kinematic ? "kinematic" : "dynamic");
        RecordedCar rig = SpawnSedan(ob::Vector3(0.0f, 0.0f, c.kinematic ? 0.0f : 20.0f));
        const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
        auto* body = figure.head->GetGameObject()->AddComponent<ob::Rigidbody>();
        body->SetUseGravity(false);
        body->SetIsKinematic(c.kinematic);
        Recording recording = Start({rig});
        const ob::Vector3 recorded(0.0f, 0.0f, 2.0f);
        for (int i = 0; i < 20; ++i) {
            body->SetVelocity(recorded);
            engine.Tick(Step);
        }
        recording.sampler->data = nullptr;
        const Data::Vehicle& track = *recording.data->Vehicles[0];
        int32_t node = -1;
        const Tavik_ReplayRig* bones = RigOf(track, figure.head, node);
        ASSERT_NE(bones, nullptr);
        const auto& motions = *bones->Nodes[static_cast<size_t>(node)].Motions;
        ASSERT_EQ(motions.Count(), track.Frames.Count());
        EXPECT_EQ(motions.Item(motions.Count() - 1).Kinematic, c.kinematic);

        auto player = std::make_unique<Player>(recording.data->Vehicles[0], rig.recorder, false);
        const float end = recording.data->Duration();
        player->Apply(end, false);
        player->Dispose(true);
        const ob::Vector3 live(3.0f, 0.0f, 0.0f);
        body->SetVelocity(live);
        player->CommitToLive(end);
        EXPECT_EQ(body->IsKinematic(), c.kinematic);
        const ob::Vector3 expected = c.kinematic ? live : motions.Item(motions.Count() - 1).Velocity;
        EXPECT_LT(glm::distance(body->GetVelocity(), expected), 1e-4f);
        if (!c.kinematic) {
            EXPECT_GT(glm::length(expected), 1.0f) << "a dynamic body records its motion";
        }
        player.reset();
        ob::DestroyImmediate(rig.car->GetGameObject());
    }
}

// A component of the owner's scale that is 0 (or all but) divides by 1: the root pose read into the
// owner's space, its world pose and a hand-back onto a flattened parent all stay finite.
TEST_F(ReplayRigTest, OwnerScaleComponentOfZeroGivesNoInfinity) {
    for (const ob::Vector3 scale : {ob::Vector3(2.0f, 0.0f, 1.0f), ob::Vector3(1e-7f, 1.0f, -1e-6f)}) {
        SCOPED_TRACE(::testing::Message() << scale.x << " " << scale.y << " " << scale.z);
        ob::GameObject* owner = ob::GameObject::Create("Owner");
        owner->GetTransform()->SetLocalScale(scale);
        // Beside the owner, not below it: its root pose is turned into the owner's space by division.
        const Figure figure = AddFigure(*ob::GameObject::Create("Stand")->GetTransform(), "Figure", ob::Vector3(1.0f));
        auto data = Data::Create();
        std::vector<std::unique_ptr<Data::RigTrack>> rigs;
        Tavik_ReplaySkin skin(*figure.renderer, rigs, *data, 0, nullptr, owner->GetTransform());
        ASSERT_EQ(rigs.size(), 1u);
        auto& bones = dynamic_cast<Tavik_ReplayRig&>(*rigs[0]);
        data->Capture(0.0f);
        bones.Capture(*data, nullptr);
        const Pose stored = bones.Nodes[0].Frames.Last();
        EXPECT_TRUE(Finite(stored.Position));
        EXPECT_TRUE(Finite(stored.Scale));
        for (int axis = 0; axis < 3; ++axis) {
            const float expected = std::fabs(scale[axis]) <= 1e-6f ? 1.0f : 1.0f / scale[axis];
            EXPECT_FLOAT_EQ(stored.Scale[axis], expected) << "axis " << axis;
        }
        const Pose world = bones.WorldPose(stored, nullptr);
        EXPECT_TRUE(Finite(world.Position));
        EXPECT_TRUE(Finite(world.Scale));

        // The figure's stand flattened like the owner: the hand-back's local scale divides by 1 too.
        figure.renderer->GetTransform()->GetParent()->SetLocalScale(scale);
        bones.Commit(0, 0, 0.0f, -1);
        EXPECT_TRUE(Finite(figure.renderer->GetTransform()->GetLocalScale()));
        EXPECT_TRUE(Finite(figure.renderer->GetTransform()->GetPosition()));
    }
}

} // namespace
