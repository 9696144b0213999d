#include "ReplayRigFixture.h"

#include <string>

namespace {

using namespace replay_rig_test;
using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;

class ReplaySkinTest : public ReplayRigFixture {
protected:
    // The renderer track of `renderer` in `track`, or -1.
    static int32_t VisualOf(const Data::Vehicle& track, const ob::Renderer* renderer) {
        for (size_t i = 0; i < track.Visuals.size(); ++i) {
            if (track.Visuals[i]->Source.Get() == renderer) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    // A second skinned renderer on a new object "<name>" under `parent`, over `bones`.
    static ob::SkinnedMeshRenderer* AddSkin(ob::Transform& parent, const std::string& name,
                                            const std::vector<ob::Transform*>& bones, ob::Transform* rootBone) {
        ob::GameObject* object = ob::GameObject::Create(name, &parent);
        auto* renderer = object->AddComponent<ob::SkinnedMeshRenderer>();
        for (ob::Transform* bone : bones) {
            renderer->bones.emplace_back(bone);
        }
        renderer->rootBone = rootBone;
        return renderer;
    }
};

// Renderers whose bones have the same lowest common holder share that rig and its nodes; another
// holder makes another rig; a missing bone binds to no node.
TEST_F(ReplaySkinTest, RenderersSharingABoneRootShareOneRig) {
    RecordedCar rig = SpawnSedan();
    ob::Transform& car = *rig.car->GetTransform();
    const Figure first = AddFigure(car, "First", ob::Vector3(0.4f, 0.2f, -0.7f));
    const Figure second = AddFigure(car, "Second", ob::Vector3(-0.4f, 0.2f, -0.7f));
    struct Case {
        const char* name;
        ob::SkinnedMeshRenderer* renderer;
        bool sharesFirst;
    };
    const Case cases[] = {
        // Beside the figure's bones under the figure's object: the same holder.
        {"coat over the hips and spine",
         AddSkin(*first.renderer->GetTransform(), "Coat", {first.hips, first.spine}, first.hips), true},
        // Below the spine, over the spine and head: the spine alone holds them.
        {"hat over the spine and head", AddSkin(*first.spine, "Hat", {first.spine, first.head}, nullptr), false},
        {"the other figure", second.renderer, false},
        {"glove with a missing bone", AddSkin(*first.renderer->GetTransform(), "Glove", {first.head, nullptr}, nullptr),
         true},
    };
    auto data = Data::Create();
    data->AddVehicle(rig.recorder);
    const Data::Vehicle& track = *data->Vehicles[0];

    const auto& firstSkin = dynamic_cast<const Tavik_ReplaySkin&>(
        *track.Visuals[static_cast<size_t>(VisualOf(track, first.renderer))]->Skin);
    const auto& firstRig = dynamic_cast<const Tavik_ReplayRig&>(*track.Rigs[static_cast<size_t>(firstSkin.RigIndex)]);
    EXPECT_EQ(firstRig.Root.Get(), first.renderer->GetTransform());
    EXPECT_EQ(firstRig.NodeCount(), 4) << "no bone twice, however many renderers use it";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t visual = VisualOf(track, c.renderer);
        ASSERT_GE(visual, 0);
        const auto* skin =
            dynamic_cast<const Tavik_ReplaySkin*>(track.Visuals[static_cast<size_t>(visual)]->Skin.get());
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->RigIndex == firstSkin.RigIndex, c.sharesFirst);
        const auto& bones = dynamic_cast<const Tavik_ReplayRig&>(*track.Rigs[static_cast<size_t>(skin->RigIndex)]);
        EXPECT_EQ(bones.Root.Get(), Tavik_ReplaySkin::FindRoot(*c.renderer));
        ASSERT_EQ(skin->bones.size(), c.renderer->bones.size());
        for (size_t b = 0; b < skin->bones.size(); ++b) {
            int32_t node = -1;
            const bool found = bones.TryGetIndex(c.renderer->bones[b].Get(), node);
            EXPECT_EQ(skin->bones[b], found ? node : -1);
        }
    }
    const int32_t glove = VisualOf(track, cases[3].renderer);
    EXPECT_EQ(dynamic_cast<const Tavik_ReplaySkin&>(*track.Visuals[static_cast<size_t>(glove)]->Skin).bones[1], -1);
    // The car's own driver, the first figure with its coat and glove, the hat, the second figure.
    EXPECT_EQ(track.Rigs.size(), 4u);
    EXPECT_EQ(data->GetDiagnostics().Rigs, 4);
}

// The replay's proxy of a skinned renderer is a skinned renderer bound to the rig's proxy bones with
// the recorded settings, and the mesh it bakes lies where the live one lay when recorded.
TEST_F(ReplaySkinTest, ProxySkinShowsTheRecordedPoseOnProxyBones) {
    RecordedCar rig = SpawnSedan();
    const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
    figure.renderer->quality = ob::SkinQuality::Bone2;
    figure.renderer->updateWhenOffscreen = true;
    figure.renderer->localBounds = ob::Bounds::FromCenterSize(ob::Vector3(0.0f, 0.4f, 0.0f), ob::Vector3(1.0f));
    auto* turn = ob::GameObject::Create("turn")->AddComponent<SteadyTurn>();
    turn->bone = figure.spine;
    Recording recording = Start({rig});
    Run(0.6);
    recording.sampler->data = nullptr;
    turn->bone = nullptr;
    const Data::Vehicle& track = *recording.data->Vehicles[0];
    const int32_t visual = VisualOf(track, figure.renderer);
    ASSERT_GE(visual, 0);

    auto player = std::make_unique<Player>(recording.data->Vehicles[0], rig.recorder, false);
    auto* proxy = dynamic_cast<ob::SkinnedMeshRenderer*>(player->renderers[static_cast<size_t>(visual)].Get());
    ASSERT_NE(proxy, nullptr);
    const auto& skin = dynamic_cast<const Tavik_ReplaySkin&>(*track.Visuals[static_cast<size_t>(visual)]->Skin);
    const Tavik_ReplayRig::Player& bones = *player->RigPlayers()[static_cast<size_t>(skin.RigIndex)];
    ASSERT_EQ(proxy->bones.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(proxy->bones[b].Get(), bones.Bones[static_cast<size_t>(skin.bones[b])].Get());
    }
    EXPECT_EQ(proxy->rootBone.Get(), bones.Bones[static_cast<size_t>(skin.rootBone)].Get());
    EXPECT_EQ(proxy->quality, ob::SkinQuality::Bone2);
    EXPECT_TRUE(proxy->updateWhenOffscreen);
    EXPECT_EQ(proxy->localBounds.center, figure.renderer->localBounds.center);

    Tavik_ReplayRig::Pose pose;
    EXPECT_FALSE(player->TryGetBonePose(figure.spine, pose)) << "nothing before the first apply";
    // At the last sample whose pose was read (later ones hold it), with the live spine put back there.
    int32_t spineNode = -1;
    ASSERT_TRUE(dynamic_cast<const Tavik_ReplayRig&>(*track.Rigs[static_cast<size_t>(skin.RigIndex)])
                    .TryGetIndex(figure.spine, spineNode));
    const auto& changes = bones.track->Nodes[static_cast<size_t>(spineNode)].Frames.Changes();
    ASSERT_FALSE(changes.empty());
    const float read = track.Frames.Item(changes.back().Frame).Time;
    figure.spine->SetLocalRotation(ob::Quat::Euler(turn->AngleAt(recording.data->CaptureOrigin() + read), 0.0f, 0.0f));
    ob::DestroyImmediate(turn->GetGameObject());
    player->Apply(read, false);
    EXPECT_TRUE(player->TryGetBonePose(figure.spine, pose));
    EXPECT_EQ(proxy->sharedMesh, figure.renderer->sharedMesh);
    ob::Mesh shown;
    ob::Mesh live;
    proxy->BakeMesh(shown);
    figure.renderer->BakeMesh(live);
    ASSERT_EQ(shown.vertices.size(), live.vertices.size());
    for (size_t v = 0; v < live.vertices.size(); ++v) {
        const ob::Vector3 shownWorld = proxy->GetTransform()->TransformPoint(shown.vertices[v]);
        const ob::Vector3 liveWorld = figure.renderer->GetTransform()->TransformPoint(live.vertices[v]);
        EXPECT_LT(glm::distance(shownWorld, liveWorld), 1e-3f) << "vertex " << v;
    }
}

// Recording a car while a replay shows it stores the bone poses the replay shows, not those of the
// live bones, which stand elsewhere.
TEST_F(ReplaySkinTest, CaptureOfAReplayedCarRecordsTheBonesTheReplayShows) {
    RecordedCar rig = SpawnSedan();
    const Figure figure = AddFigure(*rig.car->GetTransform(), "Passenger", ob::Vector3(0.4f, 0.2f, -0.7f));
    auto* turn = ob::GameObject::Create("turn")->AddComponent<SteadyTurn>();
    turn->bone = figure.head;
    Recording first = Start({rig});
    Run(0.6);
    first.sampler->data = nullptr;
    ob::DestroyImmediate(turn->GetGameObject());
    figure.head->SetLocalRotation(ob::Quat::Identity());
    const Data::Vehicle& played = *first.data->Vehicles[0];
    int32_t node = -1;
    const Tavik_ReplayRig* playedRig = RigOf(played, figure.head, node);
    ASSERT_NE(playedRig, nullptr);
    const ob::Quaternion playedEnd = playedRig->Nodes[static_cast<size_t>(node)].Frames.Last().Rotation;
    ASSERT_GT(ob::Quat::Angle(playedEnd, ob::Quat::Identity()), 20.0f);

    auto player = std::make_unique<Player>(first.data->Vehicles[0], rig.recorder, false);
    rig.recorder->player = player.get();
    player->Apply(first.data->Duration(), false);
    auto second = Data::Create();
    second->AddVehicle(rig.recorder);
    second->Capture(0.0f);
    const Data::Vehicle& recorded = *second->Vehicles[0];
    int32_t recordedNode = -1;
    const Tavik_ReplayRig* recordedRig = RigOf(recorded, figure.head, recordedNode);
    ASSERT_NE(recordedRig, nullptr);
    const ob::Quaternion stored = recordedRig->Nodes[static_cast<size_t>(recordedNode)].Frames.Last().Rotation;
    EXPECT_LT(ob::Quat::Angle(stored, playedEnd), 0.01f);
    rig.recorder->player = nullptr;
}

} // namespace
